/*
 * Turns the raw bytes of one directory block into a list of entries, and stored names into UTF-16.
 * ParseExtDirBlock steps from entry to entry by record length; when slack is wanted, it hands the
 * spare bytes behind an entry, or the rest of a block whose chain breaks, to ScanSlack, which
 * tries SlackEntry at four-byte steps. Nothing is kept between calls, and results are appended to
 * the caller's vector, so one list can gather many blocks.
 */
#include "engine/fs/ext/ext_directory.h"

namespace tessaly {

namespace {

constexpr uint8_t kChecksumTailType = 0xDE;

uint32_t RecordLength(uint16_t stored, uint32_t blockSize) {
  if (blockSize < 65536) return stored;
  // 64 KiB blocks keep the two high bits of the length in the low ones.
  if (stored == 65535 || stored == 0) return blockSize;
  // Lengths are multiples of four, which leaves the two low bits free: a stored 12 stays 12, while
  // a stored 1 means 65536.
  return (stored & 65532u) | ((stored & 3u) << 16);
}

// The eight-byte header plus the name, rounded up to four: a five-byte name takes 16 bytes.
size_t EntryBytes(size_t nameLength) { return (8 + nameLength + 3) & ~size_t{3}; }

bool NameIsPlausible(ByteView block, size_t at, size_t length) {
  if (length == 0 || !block.Has(at, length)) return false;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = block.U8(at + i);
    if (c == 0 || c == '/') return false;
  }
  return true;
}

// A deleted entry in slack: an inode number of the volume, a name of sane
// bytes and a record length that could have held it.
bool SlackEntry(ByteView block, size_t at, size_t end, const ExtSuper& super, ExtDirEntry& entry) {
  if (at + 8 > end) return false;
  const uint32_t inode = block.U32(at);
  const uint32_t recLength = RecordLength(block.U16(at + 4), super.blockSize);
  // Without the file type feature the name length fills both bytes, so there is no type to read.
  const size_t nameLength = super.HasFiletype() ? block.U8(at + 6) : block.U16(at + 6);
  const uint8_t type = super.HasFiletype() ? block.U8(at + 7) : 0;
  if (inode == 0 || inode > super.inodeCount || nameLength == 0 || type > 7) return false;
  // The name must end within the searched range, but the record length is not held against that
  // end.
  if (recLength < 8 + nameLength || recLength % 4 != 0 || at + 8 + nameLength > end) return false;
  if (!NameIsPlausible(block, at + 8, nameLength)) return false;
  entry.inode = inode;
  entry.fileType = type;
  entry.name.assign(reinterpret_cast<const char*>(block.data() + at + 8), nameLength);
  entry.deleted = true;
  return true;
}

void ScanSlack(ByteView block, size_t from, size_t end, const ExtSuper& super, std::vector<ExtDirEntry>& entries) {
  // Entries start on four-byte boundaries, so a start of 13 moves up to 16.
  for (size_t at = (from + 3) & ~size_t{3}; at + 8 <= end;) {
    ExtDirEntry entry;
    if (SlackEntry(block, at, end, super, entry)) {
      // Steps by the space the name needs, not by the record length, because older entries may lie
      // inside the range that length covers.
      at += EntryBytes(entry.name.size());
      if (entry.name != "." && entry.name != "..") entries.push_back(std::move(entry));
    } else {
      at += 4;
    }
  }
}

}  // namespace

bool IsExtHashIndexBlock(ByteView block, const ExtSuper& super) {
  return block.U32(0) == 0 && RecordLength(block.U16(4), super.blockSize) == block.size() && block.U8(6) == 0;
}

bool ParseExtDirBlock(ByteView block, const ExtSuper& super, bool slack, std::vector<ExtDirEntry>& entries,
                      std::string* problem) {
  const size_t size = block.size();
  for (size_t at = 0; at + 8 <= size;) {
    const uint32_t inode = block.U32(at);
    const uint32_t recLength = RecordLength(block.U16(at + 4), super.blockSize);
    const size_t nameLength = super.HasFiletype() ? block.U8(at + 6) : block.U16(at + 6);
    const uint8_t type = super.HasFiletype() ? block.U8(at + 7) : 0;
    // A length of at least 8 keeps the loop moving, and one within the block that also covers the
    // name keeps the name read in bounds.
    if (recLength < 8 || recLength % 4 != 0 || recLength > size - at || 8 + nameLength > recLength) {
      if (problem != nullptr)
        *problem = "a directory entry at byte " + std::to_string(at) + " has record length " + std::to_string(recLength);
      if (slack) ScanSlack(block, at, size, super, entries);
      return false;
    }
    // The checksum tail is shaped like an unused entry. It is kept out of the slack search too, as
    // its last four bytes are a checksum.
    const bool tail = inode == 0 && recLength == 12 && nameLength == 0 && type == kChecksumTailType;
    if (!tail && nameLength > 0) {
      ExtDirEntry entry;
      entry.inode = inode;
      entry.fileType = type;
      entry.name.assign(reinterpret_cast<const char*>(block.data() + at + 8), nameLength);
      // The first entry of a block is deleted by clearing its inode field.
      entry.deleted = inode == 0;
      if (entry.deleted) {
        entry.inode = 0;
        if (slack && NameIsPlausible(block, at + 8, nameLength)) entries.push_back(std::move(entry));
      } else if (inode <= super.inodeCount) {
        entries.push_back(std::move(entry));
      }
    }
    // With a five-byte name and a record length of 40, bytes 16 to 39 of the record are searched.
    if (slack && !tail) ScanSlack(block, at + EntryBytes(nameLength), at + recLength, super, entries);
    at += recLength;
  }
  return true;
}

std::u16string ExtNameToWide(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const uint8_t c = s[i];
    uint32_t cp = 0;
    size_t len = 0;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F;
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F;
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07;
      len = 4;
    }
    // A length of 0 marks a byte that cannot start a sequence; the bounds test comes before the
    // following bytes are read.
    bool valid = len != 0 && i + len <= n;
    for (size_t k = 1; valid && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (valid && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      valid = false;
    if (!valid) {
      // Only this one byte is used up, and decoding starts afresh at the next: E9 61 becomes
      // U+DCE9 and then "a".
      out.push_back(static_cast<char16_t>(0xDC00 | c));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

}  // namespace tessaly

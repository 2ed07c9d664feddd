/*
 * Reads the structures of a differencing VHD and then answers, for an offset on its disk, whether
 * the bytes lie in this file or in its parent. Load checks each structure against the file size
 * before it fills the members, and Find relies on those checks, so Load must have returned true
 * first. Find takes the block's place from the table and asks BitmapOf for its sector bitmap,
 * which is read on first need and kept in a slot. A later lookup may overwrite that slot, so a
 * bitmap pointer holds only until the next BitmapOf call.
 */
#include "platform/containers/vhd_block_map.h"

#include <cstring>

#include "platform/containers/container_support.h"

namespace tessaly::platform::containers {
namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kDiskTypeDifferencing = 4;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
constexpr size_t kBitmapSlots = 16;
// A parent locator names at most this many bytes of path.
constexpr uint32_t kMaxLocatorBytes = 64 * 1024;

uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint64_t Be64(const uint8_t* p) { return uint64_t{Be32(p)} << 32 | Be32(p + 4); }

// Writes to `footer` only once the signature matches, so a failed try at the file's start leaves
// nothing behind for the try at its end.
bool ParseFooter(const uint8_t* b, VhdFooter* footer) {
  if (std::memcmp(b, "conectix", 8) != 0) return false;
  footer->dataOffset = Be64(b + 16);
  footer->currentSize = Be64(b + 48);
  footer->diskType = Be32(b + 60);
  std::memcpy(footer->uniqueId.data(), b + 68, 16);
  return true;
}

// UTF-16 text (little- or big-endian) as UTF-8, up to its first NUL. An
// unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const uint8_t* bytes, size_t length, bool bigEndian) {
  std::string out;
  const size_t units = length / 2;
  auto unit = [&](size_t i) -> uint32_t {
    const uint8_t* p = bytes + 2 * i;
    return bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
  };
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = unit(i);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra ++i steps over the low half, which would otherwise become a U+FFFD of its own.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The parent's path as the locators of the dynamic header `header` give it,
// the best kind first: relative Windows path, absolute one, Mac OS X URL.
std::string LocatedParent(int fd, uint64_t fileSize, const uint8_t* header) {
  struct Kind {
    uint32_t code;
    bool utf16;
  };
  const Kind kinds[] = {{0x57327275, true} /* W2ru */, {0x57326b75, true} /* W2ku */, {0x4d616358, false} /* MacX */};
  for (const Kind& kind : kinds) {
    for (int i = 0; i < 8; ++i) {
      const uint8_t* entry = header + 576 + 24 * i;
      if (Be32(entry) != kind.code) continue;
      const uint32_t length = Be32(entry + 8);
      const uint64_t at = Be64(entry + 16);
      // `at` is compared with the file size first, so the subtraction cannot wrap. An entry that
      // fails here or cannot be read is skipped, and the next one gets its chance.
      if (length == 0 || length > kMaxLocatorBytes || at > fileSize || fileSize - at < length) continue;
      std::vector<uint8_t> bytes(length);
      if (!ReadAllAt(fd, bytes.data(), length, at)) continue;
      std::string path = kind.utf16 ? Utf16ToUtf8(bytes.data(), length, false)
                                    : std::string(reinterpret_cast<const char*>(bytes.data()), length);
      const size_t nul = path.find('\0');
      if (nul != std::string::npos) path.resize(nul);
      if (!path.empty()) return path;
    }
  }
  return {};
}

}  // namespace

bool ReadVhdFooter(int fd, uint64_t fileSize, VhdFooter* footer) {
  uint8_t bytes[kSector];
  if (fileSize >= kSector && ReadAllAt(fd, bytes, kSector, 0) && ParseFooter(bytes, footer)) return true;
  return fileSize >= kSector && ReadAllAt(fd, bytes, kSector, fileSize - kSector) && ParseFooter(bytes, footer);
}

bool VhdBlockMap::Load(int fd, uint64_t fileSize, std::string* why) {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  VhdFooter footer;
  if (!ReadVhdFooter(fd, fileSize, &footer)) return fail("VHD image has no footer");
  if (footer.diskType != kDiskTypeDifferencing) return fail("VHD image is no differencing disk");
  uint8_t header[1024];
  if (footer.dataOffset > fileSize || fileSize - footer.dataOffset < sizeof header ||
      !ReadAllAt(fd, header, sizeof header, footer.dataOffset) || std::memcmp(header, "cxsparse", 8) != 0)
    return fail("VHD image has no dynamic disk header");
  const uint64_t tableOffset = Be64(header + 16);
  const uint32_t entries = Be32(header + 28);
  const uint32_t blockSize = Be32(header + 32);
  // A block is a power of two of sectors (Windows writes 2 MiB), at most
  // 256 MiB, so its bitmap stays at most 64 KiB.
  if (blockSize < kSector || blockSize > (256u << 20) || (blockSize & (blockSize - 1)) != 0)
    return fail("VHD image records an impossible block size");
  const uint64_t tableBytes = uint64_t{entries} * 4;
  if (entries == 0 || tableOffset > fileSize || fileSize - tableOffset < tableBytes)
    return fail("VHD block table does not fit the file");
  // The product is taken in 64 bits, as 32 would overflow from 4 GiB on. Passing means that each
  // offset below the disk size has a table entry: 100 entries of 2 MiB cover at most 200 MiB.
  if (footer.currentSize > uint64_t{entries} * blockSize)
    return fail("VHD block table is shorter than the disk");
  std::vector<uint8_t> table(tableBytes);
  if (!ReadAllAt(fd, table.data(), tableBytes, tableOffset)) return fail("VHD block table cannot be read");
  table_.resize(entries);
  for (uint32_t i = 0; i < entries; ++i) table_[i] = Be32(table.data() + 4 * i);

  fd_ = fd;
  fileSize_ = fileSize;
  diskSize_ = footer.currentSize;
  blockSize_ = blockSize;
  const uint32_t bitmapBits = blockSize / kSector;
  // Rounds up to whole bytes, then to whole sectors. A 2 MiB block has 4096 sectors, so 512 bytes
  // of bitmap; a block of one sector needs one bit and still takes 512.
  bitmapBytes_ = ((bitmapBits + 7) / 8 + kSector - 1) / kSector * kSector;
  std::memcpy(parentId_.data(), header + 40, 16);
  parentName_ = LocatedParent(fd, fileSize, header);
  // The header's own name field is big-endian, unlike the locator text above. If this is empty
  // too, Load still succeeds and the caller has to deal with the missing name.
  if (parentName_.empty()) parentName_ = Utf16ToUtf8(header + 64, 512, true);
  // Clearing first drops bitmaps of an earlier Load; resize alone would keep them, with buffers
  // sized for the old block size.
  slots_.clear();
  slots_.resize(kBitmapSlots);
  return true;
}

// Blocks 3 and 19 share slot 3 of 16, so reading one evicts the other. The caller must have
// checked that `block` is in the table and has a place in the file.
const uint8_t* VhdBlockMap::BitmapOf(uint64_t block) {
  Slot& slot = slots_[block % slots_.size()];
  // A failed read is remembered as well: it gives null again without touching the file until
  // another block takes the slot.
  if (slot.block == block) return slot.readable ? slot.bytes.get() : nullptr;
  if (!slot.bytes) slot.bytes = std::make_unique<uint8_t[]>(bitmapBytes_);
  slot.block = block;
  const uint64_t at = uint64_t{table_[block]} * kSector;
  slot.readable = at <= fileSize_ && fileSize_ - at >= bitmapBytes_ && ReadAllAt(fd_, slot.bytes.get(), bitmapBytes_, at);
  return slot.readable ? slot.bytes.get() : nullptr;
}

VhdBlockMap::Run VhdBlockMap::Find(uint64_t offset, uint64_t maxLength) {
  Run run;
  const uint64_t block = offset / blockSize_;
  const uint64_t inBlock = offset % blockSize_;
  uint64_t limit = blockSize_ - inBlock;
  if (maxLength < limit) limit = maxLength;
  // `offset` must be below the disk size, or this subtraction wraps and the limit no longer holds.
  if (diskSize_ - offset < limit) limit = diskSize_ - offset;
  // A block without a place in the file has no bitmap to read, so the parent serves all of the
  // run.
  if (block >= table_.size() || table_[block] == kNoBlock) {
    run.kind = Kind::Parent;
    run.length = limit;
    return run;
  }
  const uint8_t* bitmap = BitmapOf(block);
  if (bitmap == nullptr) {
    run.length = limit;
    return run;
  }
  // Bit 7 of byte 0 is the block's first sector.
  auto own = [&](uint64_t sector) { return (bitmap[sector / 8] >> (7 - sector % 8) & 1) != 0; };
  uint64_t sector = inBlock / kSector;
  const bool first = own(sector);
  // The first step reaches only to the end of the current sector: at 700 in the block that is 2 *
  // 512 - 700 = 324 bytes. If sector 2 has the same source and sector 3 has not, the run ends at
  // 324 + 512 = 836. While length is below limit the next sector is still inside the block, so the
  // bitmap is not overrun.
  uint64_t length = (sector + 1) * kSector - inBlock;
  while (length < limit && own(++sector) == first) length += kSector;
  if (length > limit) length = limit;
  run.kind = first ? Kind::Own : Kind::Parent;
  run.length = length;
  // The data follow the bitmap. With table entry 8, a 512-byte bitmap and 700 in the block, this
  // is 4096 + 512 + 700 = 5308.
  run.fileOffset = uint64_t{table_[block]} * kSector + bitmapBytes_ + inBlock;
  return run;
}

}  // namespace tessaly::platform::containers

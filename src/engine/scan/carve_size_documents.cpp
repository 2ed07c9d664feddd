// Size walks of the documents and archives: PDF to its last %%EOF, ZIP to
// the end of its central directory, OLE2 by its allocation table, XML to the
// closing root element, RTF to its closing brace, RAR blocks to the end
// block, the CHM header's file size and the parts of a shell link.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/scan/carve_size.h"
#include "engine/scan/carve_size_formats.h"

namespace tessaly::walk {

namespace {

bool IsSpace(uint8_t c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f'; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The end of line that closes a trailer or a closing element: CR LF, LF or CR.
uint64_t SkipLineEnd(WalkReader& r, uint64_t pos) {
  const ByteView v = r.ViewUpTo(pos, 2);
  if (v.U8(0) == '\r') return pos + (v.U8(1) == '\n' ? 2 : 1);
  if (v.U8(0) == '\n') return pos + 1;
  return pos;
}

// After a %%EOF, an incremental update goes on with an object ("12 0 obj"),
// a cross-reference section or its comment; anything else ends the file.
bool PdfGoesOn(WalkReader& r, uint64_t pos) {
  const ByteView v = r.ViewUpTo(pos, 64);
  size_t i = 0;
  while (i < v.size() && IsSpace(v.U8(i))) ++i;
  if (v.Matches(i, "xref") || v.Matches(i, "%PDF-") ) return v.Matches(i, "xref");
  size_t digits = 0;
  while (i < v.size() && IsDigit(v.U8(i))) ++i, ++digits;
  if (digits == 0 || i >= v.size() || v.U8(i) != ' ') return false;
  ++i;
  size_t generation = 0;
  while (i < v.size() && IsDigit(v.U8(i))) ++i, ++generation;
  if (generation == 0) return false;
  while (i < v.size() && IsSpace(v.U8(i))) ++i;
  return v.Matches(i, "obj");
}

}  // namespace

uint64_t PdfSize(WalkReader& r, uint64_t at) {
  const uint64_t limit = at + kWalkMaxSearchBytes;
  uint64_t pos = at + 8;
  uint64_t end = 0;
  for (uint32_t step = 0; step < 4096; ++step) {
    const uint64_t eof = r.Find(pos, limit, "%%EOF", true);
    if (eof == UINT64_MAX) break;
    // A cut-off file followed by another: that one's trailer is not ours.
    if (r.Find(pos, eof, "%PDF-") != UINT64_MAX) break;
    end = SkipLineEnd(r, eof + 5);
    if (!PdfGoesOn(r, end)) break;
    pos = end;
  }
  return end != 0 && Fits(r, at, end - at) ? end - at : 0;
}

uint64_t ZipSize(WalkReader& r, uint64_t at) {
  // The local entries, skipped by their sizes while those are known, lead to
  // the central directory; an entry with a data descriptor has none, and the
  // end record is then searched from there.
  uint64_t pos = at;
  for (uint32_t step = 0; step < kWalkMaxSteps; ++step) {
    const ByteView h = r.View(pos, 30);
    if (h.size() != 30 || !h.Matches(0, "PK\x03\x04")) break;
    const uint32_t packed = h.U32(18);
    if ((h.U16(6) & 0x08) != 0 || packed == 0xFFFFFFFFu) break;
    pos += 30 + uint64_t{h.U16(26)} + h.U16(28) + packed;
    if (pos - at > kWalkMaxFileBytes) return 0;
  }
  // An end record that does not meet this archive's start belongs to an
  // archive stored inside it, or this hit is an entry of a larger archive:
  // a few are passed over, then the search gives up rather than read on.
  // When the entries led straight to a central directory, its end record
  // is the first one after it.
  const bool atDirectory = r.View(pos, 4).Matches(0, "PK\x01\x02");
  const uint64_t limit = std::max(pos, at) + kWalkMaxSearchBytes;
  uint32_t foreign = 0;
  for (uint64_t from = pos; from < limit && foreign < (atDirectory ? 1u : 16u); ++foreign) {
    const uint64_t eocd = r.Find(from, limit, std::string_view("PK\x05\x06", 4));
    if (eocd == UINT64_MAX) return 0;
    const ByteView e = r.View(eocd, 22);
    if (e.size() == 22) {
      // The end record names where its central directory starts, counted
      // from the archive's first byte, and how long it is: both must meet it.
      const uint64_t cdSize = e.U32(12), cdOffset = e.U32(16);
      const uint16_t comment = e.U16(20);
      const bool zip64 = cdOffset == 0xFFFFFFFFu || cdSize == 0xFFFFFFFFu;
      const bool meets = cdOffset + cdSize == eocd - at;
      bool zip64Meets = false;
      if (zip64) {
        const ByteView locator = r.View(eocd - 20, 20);
        if (eocd >= at + 20 && locator.Matches(0, "PK\x06\x07")) {
          const uint64_t record = locator.U64(8);
          const ByteView z = r.View(at + record, 56);
          zip64Meets = z.Matches(0, "PK\x06\x06") && z.U64(48) + z.U64(40) == record;
        }
      }
      if (meets || zip64Meets) {
        const ByteView cd = r.View(at + (zip64 ? 0 : cdOffset), 4);
        if (zip64Meets || cdSize == 0 || cd.Matches(0, "PK\x01\x02")) {
          const uint64_t size = eocd + 22 + comment - at;
          return Fits(r, at, size) ? size : 0;
        }
      }
    }
    from = eocd + 1;
  }
  return 0;
}

uint64_t OleSize(WalkReader& r, uint64_t at) {
  const ByteView h = r.View(at, 512);
  if (h.size() != 512 || h.U16(0x1C) != 0xFFFE) return 0;
  const uint16_t shift = h.U16(0x1E);
  if (shift != 9 && shift != 12) return 0;
  const uint32_t sectorBytes = 1u << shift;
  const uint32_t perSector = sectorBytes / 4;
  const uint32_t fatSectors = h.U32(0x2C);
  if (fatSectors == 0 || fatSectors > (1u << 16)) return 0;
  constexpr uint32_t kLastRegular = 0xFFFFFFF9u;
  auto sectorOffset = [&](uint32_t s) { return at + (uint64_t{s} + 1) * sectorBytes; };

  // The FAT sectors: 109 in the header, the rest in the DIFAT chain.
  std::vector<uint32_t> fat;
  uint64_t highest = 0;  // the highest sector number in use
  for (uint32_t i = 0; i < 109 && fat.size() < fatSectors; ++i) fat.push_back(h.U32(0x4C + i * 4));
  uint32_t difat = h.U32(0x44);
  for (uint32_t n = 0; fat.size() < fatSectors && n < (1u << 12); ++n) {
    if (difat > kLastRegular) return 0;
    highest = std::max<uint64_t>(highest, difat);
    const ByteView d = r.View(sectorOffset(difat), sectorBytes);
    if (d.size() != sectorBytes) return 0;
    for (uint32_t i = 0; i + 1 < perSector && fat.size() < fatSectors; ++i) fat.push_back(d.U32(i * 4));
    difat = d.U32((perSector - 1) * 4);
  }
  if (fat.size() != fatSectors) return 0;
  for (uint32_t k = 0; k < fat.size(); ++k) {
    const uint32_t s = fat[k];
    if (s > kLastRegular) return 0;
    highest = std::max<uint64_t>(highest, s);
    const ByteView entries = r.View(sectorOffset(s), sectorBytes);
    if (entries.size() != sectorBytes) return 0;
    for (uint32_t i = perSector; i-- > 0;) {
      if (entries.U32(i * 4) != 0xFFFFFFFFu) {  // not free
        highest = std::max<uint64_t>(highest, uint64_t{k} * perSector + i);
        break;
      }
    }
  }
  const uint64_t size = (highest + 2) * sectorBytes;
  return Fits(r, at, size) ? size : 0;
}

uint64_t XmlSize(WalkReader& r, uint64_t at) {
  // Past the declaration, comments, processing instructions and the
  // document type, the root element's name; the file ends with its closing tag.
  const ByteView head = r.ViewUpTo(at, 65536);
  size_t i = 0;
  for (;;) {
    const void* lt = i < head.size() ? std::memchr(head.data() + i, '<', head.size() - i) : nullptr;
    if (lt == nullptr) return 0;
    i = static_cast<size_t>(static_cast<const uint8_t*>(lt) - head.data());
    const std::string_view rest(reinterpret_cast<const char*>(head.data()) + i, head.size() - i);
    size_t close = std::string_view::npos;
    if (rest.substr(0, 4) == "<!--")
      close = rest.find("-->");
    else if (rest.substr(0, 2) == "<?")
      close = rest.find("?>");
    else if (rest.substr(0, 2) == "<!") {
      const size_t bracket = rest.find('[');
      const size_t gt = rest.find('>');
      close = bracket != std::string_view::npos && bracket < gt ? rest.find("]>") : gt;
    } else
      break;
    if (close == std::string_view::npos) return 0;
    i += close + 1;
  }
  size_t n = i + 1;
  while (n < head.size() && !IsSpace(head.U8(n)) && head.U8(n) != '>' && head.U8(n) != '/') ++n;
  if (n == i + 1 || n - i > 256) return 0;
  const std::string name(reinterpret_cast<const char*>(head.data()) + i + 1, n - i - 1);
  const uint64_t gt = r.Find(at + n, at + kWalkMaxSearchBytes, ">", true);
  if (gt == UINT64_MAX) return 0;
  uint64_t end = 0;
  if (r.View(gt - 1, 1).U8(0) == '/') {
    end = gt + 1;  // an empty root element
  } else {
    const std::string closing = "</" + name;
    for (uint64_t from = gt;;) {
      const uint64_t c = r.Find(from, at + kWalkMaxSearchBytes, closing, true);
      if (c == UINT64_MAX) return 0;
      uint64_t p = c + closing.size();
      const ByteView tail = r.ViewUpTo(p, 64);
      size_t k = 0;
      while (k < tail.size() && IsSpace(tail.U8(k))) ++k;
      if (tail.U8(k) == '>') {
        if (r.Find(at + 1, c, "<?xml") != UINT64_MAX) return 0;  // a cut-off file followed by another
        end = p + k + 1;
        break;
      }
      from = c + 1;
    }
  }
  end = SkipLineEnd(r, end);
  return Fits(r, at, end - at) ? end - at : 0;
}

uint64_t RtfSize(WalkReader& r, uint64_t at) {
  uint64_t pos = at;
  uint64_t depth = 0;
  while (pos - at < kWalkMaxSearchBytes) {
    const ByteView v = r.ViewUpTo(pos, WalkReader::kMaxViewBytes);
    if (v.size() == 0) return 0;
    size_t i = 0;
    for (; i < v.size(); ++i) {
      const uint8_t c = v.data()[i];
      if (c == '\\') {
        ++i;  // an escaped brace or backslash does not count
      } else if (c == '{') {
        ++depth;
      } else if (c == '}') {
        if (depth == 0) return 0;
        if (--depth == 0) {
          const uint64_t end = SkipLineEnd(r, pos + i + 1);
          return Fits(r, at, end - at) ? end - at : 0;
        }
      } else if (c == 0) {
        return 0;  // text format: a zero byte is not part of it
      }
    }
    pos += i;
  }
  return 0;
}

namespace {

// A RAR 5 variable-length integer: 7 bits per byte, high bit = more.
bool Vint(const ByteView& v, size_t& i, uint64_t* out) {
  *out = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (i >= v.size()) return false;
    const uint8_t b = v.U8(i++);
    *out |= uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

uint64_t Rar5Size(WalkReader& r, uint64_t at) {
  uint64_t pos = at + 8;
  for (uint32_t step = 0; step < kWalkMaxSteps; ++step) {
    const ByteView v = r.ViewUpTo(pos, 32);
    size_t i = 4;  // past the header CRC
    uint64_t headerSize = 0, type = 0, flags = 0, extra = 0, data = 0;
    if (!Vint(v, i, &headerSize) || headerSize == 0 || headerSize > (1u << 21)) return 0;
    const size_t headerStart = i;
    if (!Vint(v, i, &type) || !Vint(v, i, &flags)) return 0;
    if (type < 1 || type > 5) return 0;
    if ((flags & 1) && !Vint(v, i, &extra)) return 0;
    if ((flags & 2) && !Vint(v, i, &data)) return 0;
    if (data > kWalkMaxFileBytes) return 0;
    pos += headerStart + headerSize + data;
    if (pos - at > kWalkMaxFileBytes) return 0;
    if (type == 5) return Fits(r, at, pos - at) ? pos - at : 0;
  }
  return 0;
}

}  // namespace

uint64_t RarSize(WalkReader& r, uint64_t at) {
  const ByteView sig = r.View(at, 8);
  if (sig.Matches(0, std::string_view("Rar!\x1A\x07\x01\x00", 8))) return Rar5Size(r, at);
  if (!sig.Matches(0, std::string_view("Rar!\x1A\x07\x00", 7))) return 0;
  uint64_t pos = at + 7;
  for (uint32_t step = 0; step < kWalkMaxSteps; ++step) {
    const ByteView b = r.View(pos, 36);
    const ByteView h = b.size() == 36 ? b : r.View(pos, 7);
    if (h.size() < 7) return 0;
    const uint8_t type = h.U8(2);
    const uint16_t flags = h.U16(3), size = h.U16(5);
    if (type < 0x72 || type > 0x7B || size < 7) return 0;
    uint64_t data = 0;
    if (flags & 0x8000) {
      if (h.size() < 11) return 0;
      data = h.U32(7);
      if (type == 0x74 && (flags & 0x100) && h.size() >= 36) data |= uint64_t{h.U32(32)} << 32;
    }
    pos += size + data;
    if (pos - at > kWalkMaxFileBytes) return 0;
    if (type == 0x7B) return Fits(r, at, pos - at) ? pos - at : 0;
  }
  return 0;
}

uint64_t ChmSize(WalkReader& r, uint64_t at) {
  const ByteView h = r.View(at, 0x58);
  if (h.size() != 0x58) return 0;
  // The first header section holds the file's length at its byte 8.
  const uint64_t section = h.U64(0x38);
  if (section < 0x58 || section > (1u << 20)) return 0;
  const ByteView s = r.View(at + section, 16);
  if (s.size() != 16 || s.U32(0) != 0x01FE) return 0;
  const uint64_t size = s.U64(8);
  return size > section && Fits(r, at, size) ? size : 0;
}

uint64_t LnkSize(WalkReader& r, uint64_t at) {
  const ByteView h = r.View(at, 0x4C);
  if (h.size() != 0x4C) return 0;
  const uint32_t flags = h.U32(0x14);
  uint64_t pos = at + 0x4C;
  if (flags & 0x01) {  // the target's ID list
    const ByteView n = r.View(pos, 2);
    if (n.size() != 2) return 0;
    pos += 2 + uint64_t{n.U16(0)};
  }
  if (flags & 0x02) {  // link info, its size included
    const ByteView n = r.View(pos, 4);
    if (n.size() != 4 || n.U32(0) < 4) return 0;
    pos += n.U32(0);
  }
  const uint64_t unit = (flags & 0x80) ? 2 : 1;
  for (uint32_t bit = 0x04; bit <= 0x40; bit <<= 1) {  // name, relative path, working folder, arguments, icon
    if ((flags & bit) == 0) continue;
    const ByteView n = r.View(pos, 2);
    if (n.size() != 2) return 0;
    pos += 2 + n.U16(0) * unit;
  }
  for (uint32_t step = 0; step < 256; ++step) {  // extra data blocks up to the terminal block
    const ByteView n = r.View(pos, 4);
    if (n.size() != 4) return 0;
    const uint32_t size = n.U32(0);
    if (size < 4) {
      pos += 4;
      return Fits(r, at, pos - at) ? pos - at : 0;
    }
    pos += size;
  }
  return 0;
}

}  // namespace tessaly::walk

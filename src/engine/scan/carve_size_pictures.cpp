// Size walks of the picture formats: JPEG segments to EOI, PNG chunks to
// IEND, GIF blocks to the trailer, the BMP header's size, TIFF directories
// with their strips and tiles, PSD sections.
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "engine/scan/carve_size.h"
#include "engine/scan/carve_size_formats.h"

namespace tessaly::walk {

bool Fits(const WalkReader& r, uint64_t at, uint64_t size) {
  if (size == 0 || size > kWalkMaxFileBytes) return false;
  if (r.End() == 0) return true;
  return at < r.End() && size <= r.End() - at;
}

namespace {

// The JPEG markers that carry a length word: SOFn, DHT, DAC, DQT, DRI, DNL,
// DHP, EXP, APPn, JPGn, COM and SOS.
bool JpegMarkerHasLength(uint8_t code) { return code >= 0xC0 && code != 0xD8 && code != 0xD9 && !(code >= 0xD0 && code <= 0xD7); }

// Entropy-coded data runs to the next marker that is neither a stuffed zero
// (FF 00) nor a restart (FF D0 to FF D7); returns that marker's offset.
uint64_t SkipEntropyData(WalkReader& r, uint64_t pos, uint64_t limit) {
  while (pos < limit) {
    const ByteView v = r.ViewUpTo(pos, WalkReader::kMaxViewBytes);
    if (v.size() < 2) return 0;
    const uint8_t* data = v.data();
    size_t i = 0;
    bool advanced = false;
    while (i + 1 < v.size()) {
      const void* ff = std::memchr(data + i, 0xFF, v.size() - 1 - i);
      if (ff == nullptr) {
        // Coded data is never a whole piece of zeros: that is empty space
        // after a cut-off file.
        if (i == 0 && v.size() == WalkReader::kMaxViewBytes && WalkReader::AllZero(v)) return 0;
        i = v.size() - 1;
        break;
      }
      i = static_cast<size_t>(static_cast<const uint8_t*>(ff) - data);
      const uint8_t next = data[i + 1];
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        i += 2;
        continue;
      }
      if (next == 0xFF) {  // fill byte before a marker
        i += 1;
        continue;
      }
      return pos + i;
    }
    advanced = i > 0;
    if (!advanced) return 0;
    pos += i;
  }
  return 0;
}

}  // namespace

uint64_t JpegSize(WalkReader& r, uint64_t at) {
  const ByteView soi = r.View(at, 2);
  if (soi.U8(0) != 0xFF || soi.U8(1) != 0xD8) return 0;
  const uint64_t limit = at + kWalkMaxSearchBytes;
  uint64_t pos = at + 2;
  bool sawFrame = false;
  for (uint32_t step = 0; step < kWalkMaxSteps && pos < limit; ++step) {
    ByteView m = r.View(pos, 2);
    if (m.U8(0) != 0xFF) return 0;
    uint8_t code = m.U8(1);
    while (code == 0xFF && pos < limit) {  // fill bytes
      ++pos;
      m = r.View(pos, 2);
      if (m.size() != 2) return 0;
      code = m.U8(1);
    }
    pos += 2;
    if (code == 0xD9) return sawFrame && Fits(r, at, pos - at) ? pos - at : 0;
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
    if (!JpegMarkerHasLength(code)) return 0;
    const ByteView length = r.View(pos, 2);
    const uint16_t n = length.Be16(0);
    if (n < 2) return 0;
    if ((code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC)) sawFrame = true;
    pos += n;
    if (code == 0xDA) {
      if (!sawFrame) return 0;
      pos = SkipEntropyData(r, pos, limit);
      if (pos == 0) return 0;
    }
  }
  return 0;
}

uint64_t PngSize(WalkReader& r, uint64_t at) {
  uint64_t pos = at + 8;
  const uint64_t limit = at + kWalkMaxFileBytes;
  for (uint32_t step = 0; step < kWalkMaxSteps && pos < limit; ++step) {
    const ByteView chunk = r.View(pos, 8);
    if (chunk.size() != 8) return 0;
    const uint32_t length = chunk.Be32(0);
    if (length > 0x7FFFFFFFu) return 0;
    for (size_t i = 4; i < 8; ++i) {
      const uint8_t c = chunk.U8(i);
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return 0;
    }
    if (step == 0 && !chunk.Matches(4, "IHDR")) return 0;
    pos += 12 + uint64_t{length};
    if (chunk.Matches(4, "IEND")) return Fits(r, at, pos - at) ? pos - at : 0;
  }
  return 0;
}

namespace {

// GIF data sub-blocks: a length byte and that many bytes, up to a zero length.
uint64_t SkipSubBlocks(WalkReader& r, uint64_t pos, uint32_t& steps) {
  while (steps++ < kWalkMaxSteps) {
    const ByteView n = r.View(pos, 1);
    if (n.size() != 1) return 0;
    pos += 1 + uint64_t{n.U8(0)};
    if (n.U8(0) == 0) return pos;
  }
  return 0;
}

}  // namespace

uint64_t GifSize(WalkReader& r, uint64_t at) {
  const ByteView header = r.View(at, 13);
  if (header.size() != 13) return 0;
  uint64_t pos = at + 13;
  const uint8_t flags = header.U8(10);
  if (flags & 0x80) pos += uint64_t{3} << ((flags & 7) + 1);
  uint32_t steps = 0;
  bool sawImage = false;
  while (steps++ < kWalkMaxSteps && pos - at < kWalkMaxSearchBytes) {
    const ByteView b = r.View(pos, 1);
    if (b.size() != 1) return 0;
    switch (b.U8(0)) {
      case 0x3B:
        return sawImage && Fits(r, at, pos + 1 - at) ? pos + 1 - at : 0;
      case 0x21:  // extension: introducer, label, sub-blocks
        pos = SkipSubBlocks(r, pos + 2, steps);
        break;
      case 0x2C: {  // image: descriptor, local colour table, LZW code size, sub-blocks
        const ByteView d = r.View(pos, 10);
        if (d.size() != 10) return 0;
        pos += 10;
        if (d.U8(9) & 0x80) pos += uint64_t{3} << ((d.U8(9) & 7) + 1);
        pos = SkipSubBlocks(r, pos + 1, steps);
        sawImage = true;
        break;
      }
      default:
        return 0;
    }
    if (pos == 0) return 0;
  }
  return 0;
}

uint64_t BmpSize(WalkReader& r, uint64_t at) {
  const ByteView h = r.View(at, 0x1E);
  if (h.size() != 0x1E) return 0;
  const uint32_t size = h.U32(2);
  const uint32_t pixels = h.U32(0x0A);
  // The pixels start past both headers and lie inside the file.
  if (pixels < 14 + 12 || size <= pixels) return 0;
  return Fits(r, at, size) ? size : 0;
}

namespace {

// One TIFF file: its byte order and the farthest byte any directory, value,
// strip or tile reaches.
class TiffWalk {
 public:
  TiffWalk(WalkReader& r, uint64_t at, bool bigEndian) : r_(r), at_(at), be_(bigEndian) {}

  uint64_t Run(uint32_t firstIfd) {
    std::vector<uint32_t> pending{firstIfd};
    std::set<uint32_t> seen;
    while (!pending.empty()) {
      const uint32_t ifd = pending.back();
      pending.pop_back();
      if (ifd < 8 || !seen.insert(ifd).second) continue;
      if (seen.size() > 1024) return 0;
      if (!Directory(ifd, pending)) return 0;
    }
    return end_;
  }

 private:
  uint16_t U16(const ByteView& v, size_t o) const { return be_ ? v.Be16(o) : v.U16(o); }
  uint32_t U32(const ByteView& v, size_t o) const { return be_ ? v.Be32(o) : v.U32(o); }
  bool Reach(uint64_t end) {
    if (end > kWalkMaxFileBytes) return false;
    end_ = std::max(end_, end);
    return true;
  }

  static uint32_t TypeBytes(uint16_t type) {
    switch (type) {
      case 1: case 2: case 6: case 7: return 1;
      case 3: case 8: return 2;
      case 4: case 9: case 11: case 13: return 4;
      case 5: case 10: case 12: return 8;
      default: return 0;
    }
  }

  // The values of one entry as numbers (BYTE, SHORT, LONG or IFD), read
  // in pieces; `visit` gets index and value.
  template <class Visit>
  bool Values(const ByteView& entry, uint16_t type, uint32_t count, Visit visit) {
    const uint32_t width = TypeBytes(type);
    if (width == 0 || width == 8 || count > (1u << 22)) return false;
    // Directories may share one long array: the values read over the whole
    // walk are bounded, not only those of one entry.
    valuesRead_ += count;
    if (valuesRead_ > (uint64_t{1} << 24)) return false;
    const uint64_t bytes = uint64_t{count} * width;
    ByteView data;
    uint64_t base = 0;
    if (bytes <= 4) {
      data = entry.Sub(8, 4);
    } else {
      base = U32(entry, 8);
    }
    constexpr uint32_t kPiece = 16384;
    for (uint32_t i = 0; i < count; i += kPiece) {
      const uint32_t n = std::min(kPiece, count - i);
      if (bytes > 4) {
        data = r_.View(at_ + base + uint64_t{i} * width, size_t{n} * width);
        if (data.size() != size_t{n} * width) return false;
      }
      for (uint32_t k = 0; k < n; ++k) {
        const size_t o = (bytes > 4 ? k : i + k) * size_t{width};
        const uint32_t value = width == 1 ? data.U8(o) : width == 2 ? U16(data, o) : U32(data, o);
        visit(i + k, value);
      }
    }
    return true;
  }

  // Offsets and byte counts of strips or tiles, element by element.
  bool Pieces(const ByteView& offsets, const ByteView& counts) {
    const uint16_t ot = U16(offsets, 2), ct = U16(counts, 2);
    const uint32_t on = U32(offsets, 4), cn = U32(counts, 4);
    if (on != cn) return false;
    std::vector<uint32_t> starts;
    starts.reserve(std::min<uint32_t>(on, 1u << 16));
    if (!Values(offsets, ot, on, [&](uint32_t, uint32_t v) { starts.push_back(v); })) return false;
    bool ok = true;
    if (!Values(counts, ct, cn, [&](uint32_t i, uint32_t v) {
          if (i < starts.size() && !Reach(uint64_t{starts[i]} + v)) ok = false;
        }))
      return false;
    return ok;
  }

  bool Directory(uint32_t ifd, std::vector<uint32_t>& pending) {
    const ByteView head = r_.View(at_ + ifd, 2);
    if (head.size() != 2) return false;
    const uint16_t count = U16(head, 0);
    if (count == 0 || count > 4096) return false;
    const size_t bytes = size_t{count} * 12 + 4;
    const ByteView read = r_.View(at_ + ifd + 2, bytes);
    if (read.size() != bytes) return false;
    // Kept: the value reads below move the reader's window.
    const std::vector<uint8_t> entries(read.data(), read.data() + bytes);
    const ByteView v(entries.data(), entries.size());
    if (!Reach(uint64_t{ifd} + 2 + bytes)) return false;
    ByteView stripOffsets, stripCounts, tileOffsets, tileCounts;
    uint32_t thumbnail = 0, thumbnailLength = 0;
    for (uint16_t i = 0; i < count; ++i) {
      const ByteView e = v.Sub(size_t{i} * 12, 12);
      const uint16_t tag = U16(e, 0), type = U16(e, 2);
      const uint32_t n = U32(e, 4);
      const uint64_t valueBytes = uint64_t{n} * TypeBytes(type);
      if (valueBytes > 4 && !Reach(uint64_t{U32(e, 8)} + valueBytes)) return false;
      switch (tag) {
        case 273: stripOffsets = e; break;
        case 279: stripCounts = e; break;
        case 324: tileOffsets = e; break;
        case 325: tileCounts = e; break;
        case 513: thumbnail = U32(e, 8); break;
        case 514: thumbnailLength = U32(e, 8); break;
        case 330: case 34665: case 34853: case 40965:  // SubIFDs, Exif, GPS, interoperability
          if (n <= 64 && !Values(e, type, n, [&](uint32_t, uint32_t off) { pending.push_back(off); })) return false;
          break;
        default: break;
      }
    }
    if (stripOffsets.size() && stripCounts.size() && !Pieces(stripOffsets, stripCounts)) return false;
    if (tileOffsets.size() && tileCounts.size() && !Pieces(tileOffsets, tileCounts)) return false;
    if (thumbnail != 0 && !Reach(uint64_t{thumbnail} + thumbnailLength)) return false;
    const uint32_t next = U32(v, bytes - 4);
    if (next != 0) pending.push_back(next);
    return true;
  }

  WalkReader& r_;
  uint64_t at_;
  bool be_;
  uint64_t end_ = 8;
  uint64_t valuesRead_ = 0;
};

}  // namespace

uint64_t TiffSize(WalkReader& r, uint64_t at) {
  const ByteView h = r.View(at, 8);
  if (h.size() != 8) return 0;
  const bool be = h.U8(0) == 'M';
  if (!(h.Matches(0, "II") || h.Matches(0, "MM"))) return 0;
  const uint32_t first = be ? h.Be32(4) : h.U32(4);
  TiffWalk walk(r, at, be);
  const uint64_t size = walk.Run(first);
  return size > 8 && Fits(r, at, size) ? size : 0;
}

uint64_t PsdSize(WalkReader& r, uint64_t at) {
  const ByteView h = r.View(at, 26);
  if (h.size() != 26) return 0;
  const uint16_t channels = h.Be16(12);
  const uint32_t height = h.Be32(14), width = h.Be32(18);
  const uint16_t depth = h.Be16(22);
  if (channels == 0 || channels > 56 || height == 0 || width == 0 || height > 300000 || width > 300000) return 0;
  if (depth != 1 && depth != 8 && depth != 16 && depth != 32) return 0;
  uint64_t pos = at + 26;
  for (int section = 0; section < 3; ++section) {  // colour mode data, image resources, layers and masks
    const ByteView len = r.View(pos, 4);
    if (len.size() != 4) return 0;
    pos += 4 + uint64_t{len.Be32(0)};
    if (pos - at > kWalkMaxFileBytes) return 0;
  }
  const ByteView compression = r.View(pos, 2);
  if (compression.size() != 2) return 0;
  pos += 2;
  const uint64_t rows = uint64_t{channels} * height;
  switch (compression.Be16(0)) {
    case 0:  // raw
      pos += rows * ((uint64_t{width} * depth + 7) / 8);
      break;
    case 1: {  // PackBits: a byte count per row, then the rows
      uint64_t data = 0;
      const uint64_t table = pos;
      constexpr uint64_t kPiece = 32768;
      for (uint64_t i = 0; i < rows; i += kPiece) {
        const uint64_t n = std::min(kPiece, rows - i);
        const ByteView counts = r.View(table + i * 2, static_cast<size_t>(n * 2));
        if (counts.size() != n * 2) return 0;
        for (uint64_t k = 0; k < n; ++k) data += counts.Be16(static_cast<size_t>(k * 2));
      }
      pos = table + rows * 2 + data;
      break;
    }
    default:
      return 0;
  }
  return Fits(r, at, pos - at) ? pos - at : 0;
}

}  // namespace tessaly::walk

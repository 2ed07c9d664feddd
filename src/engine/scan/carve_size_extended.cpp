// Size walks of the types beyond the signature table: MP3 frames, FLAC
// frames, OGG pages, Matroska/WebM elements, the 7z start header, gzip
// members, SQLite pages and PE sections.
#include <algorithm>
#include <array>
#include <set>

#include "engine/scan/carve_size.h"
#include "engine/scan/carve_size_formats.h"

namespace tessaly::walk {

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

namespace {

// One MPEG audio frame header: its length in bytes, or 0 when it is not one.
// `first`, when given, must agree on version, layer and sampling rate.
uint32_t Mp3Frame(const ByteView& h, const ByteView* first) {
  if (h.size() < 4 || h.U8(0) != 0xFF || (h.U8(1) & 0xE0) != 0xE0) return 0;
  const int version = (h.U8(1) >> 3) & 3;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
  const int layer = (h.U8(1) >> 1) & 3;    // 1 III, 2 II, 3 I
  const int bitrateIndex = h.U8(2) >> 4;
  const int rateIndex = (h.U8(2) >> 2) & 3;
  const int padding = (h.U8(2) >> 1) & 1;
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
  if (first != nullptr && ((h.U8(1) ^ first->U8(1)) & 0xFE) != 0) return 0;
  if (first != nullptr && ((h.U8(2) ^ first->U8(2)) & 0x0C) != 0) return 0;
  static constexpr uint16_t kBitrates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr uint32_t kRates[3] = {44100, 48000, 32000};
  const int mpeg1 = version == 3 ? 1 : 0;
  const uint32_t bitrate = kBitrates[1 - mpeg1][3 - layer][bitrateIndex] * 1000u;
  const uint32_t rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  if (layer == 3) return (12 * bitrate / rate + padding) * 4;
  if (layer == 1 && !mpeg1) return 72 * bitrate / rate + padding;
  return 144 * bitrate / rate + padding;
}

}  // namespace

uint64_t Mp3Size(WalkReader& r, uint64_t at) {
  uint64_t pos = at;
  const ByteView id3 = r.View(at, 10);
  bool tagged = false;
  if (id3.Matches(0, "ID3")) {
    if (id3.U8(3) < 2 || id3.U8(3) > 4) return 0;
    uint32_t size = 0;
    for (int i = 6; i < 10; ++i) {
      if (id3.U8(i) & 0x80) return 0;
      size = size << 7 | id3.U8(i);
    }
    pos += 10 + uint64_t{size} + ((id3.U8(5) & 0x10) ? 10 : 0);
    tagged = true;
    // Some writers leave zeros between the tag and the first frame.
    for (int n = 0; n < 4096; ++n) {
      const ByteView z = r.View(pos, 1);
      if (z.size() != 1 || z.U8(0) != 0) break;
      ++pos;
    }
  }
  const ByteView firstView = r.View(pos, 4);
  if (Mp3Frame(firstView, nullptr) == 0) return 0;
  const uint8_t head[4] = {firstView.U8(0), firstView.U8(1), firstView.U8(2), firstView.U8(3)};
  const ByteView first(head, 4);
  uint32_t frames = 0;
  while (frames < (1u << 24) && pos - at < kWalkMaxSearchBytes) {
    const uint32_t length = Mp3Frame(r.View(pos, 4), &first);
    if (length == 0) break;
    // A frame must be whole: the last one may end exactly at the device end.
    if (r.View(pos + length - 1, 1).size() != 1) break;
    pos += length;
    ++frames;
  }
  if (frames < (tagged ? 2u : 8u)) return 0;
  if (r.View(pos, 3).Matches(0, "TAG")) pos += 128;
  return Fits(r, at, pos - at) ? pos - at : 0;
}

namespace {

uint8_t Crc8(const uint8_t* p, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

uint16_t Crc16Step(uint16_t crc, uint8_t byte) {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i << 8);
      for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
      t[i] = c;
    }
    return t;
  }();
  return static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ byte) & 0xFF]);
}

// A FLAC frame header at `pos`: its block size in samples, or 0.
uint32_t FlacFrameHeader(WalkReader& r, uint64_t pos) {
  const ByteView h = r.ViewUpTo(pos, 16);
  if (h.size() < 6 || h.U8(0) != 0xFF || (h.U8(1) & 0xFE) != 0xF8) return 0;
  const uint8_t blockCode = h.U8(2) >> 4, rateCode = h.U8(2) & 0x0F;
  if (blockCode == 0 || rateCode == 15 || (h.U8(3) >> 4) > 10 || (h.U8(3) & 1) != 0) return 0;
  size_t i = 4;
  const uint8_t lead = h.U8(i++);  // the frame or sample number, UTF-8 coded
  int more = 0;
  if (lead >= 0x80) {
    if ((lead & 0xE0) == 0xC0) more = 1;
    else if ((lead & 0xF0) == 0xE0) more = 2;
    else if ((lead & 0xF8) == 0xF0) more = 3;
    else if ((lead & 0xFC) == 0xF8) more = 4;
    else if ((lead & 0xFE) == 0xFC) more = 5;
    else if (lead == 0xFE) more = 6;
    else return 0;
  }
  for (int k = 0; k < more; ++k)
    if ((h.U8(i++) & 0xC0) != 0x80) return 0;
  uint32_t block = 0;
  if (blockCode == 1) block = 192;
  else if (blockCode <= 5) block = 576u << (blockCode - 2);
  else if (blockCode == 6) block = h.U8(i++) + 1u;
  else if (blockCode == 7) block = (uint32_t{h.U8(i)} << 8 | h.U8(i + 1)) + 1u, i += 2;
  else block = 256u << (blockCode - 8);
  if (rateCode == 12) i += 1;
  else if (rateCode == 13 || rateCode == 14) i += 2;
  if (i >= h.size() || Crc8(h.data(), i) != h.U8(i)) return 0;
  return block;
}

}  // namespace

uint64_t FlacSize(WalkReader& r, uint64_t at) {
  uint64_t pos = at + 4;
  uint64_t totalSamples = 0;
  for (uint32_t step = 0;; ++step) {  // metadata blocks, STREAMINFO first
    const ByteView b = r.View(pos, 4);
    if (b.size() != 4 || step > 1024) return 0;
    const uint8_t type = b.U8(0) & 0x7F;
    const uint32_t length = static_cast<uint32_t>(b.Be(1, 3));
    if (step == 0) {
      const ByteView info = r.View(pos + 4, 34);
      if (type != 0 || length != 34 || info.size() != 34) return 0;
      totalSamples = info.Be(13, 5) & 0xFFFFFFFFFull;
    } else if (type == 127) {
      return 0;
    }
    pos += 4 + uint64_t{length};
    if (b.U8(0) & 0x80) break;
  }
  // Frames: each ends where the CRC-16 over it comes to zero and the next
  // frame starts (or, with the last sample, the stream ends).
  uint64_t samples = 0;
  // No frame is longer than 65535 samples of 8 channels of 32 bits, plus
  // its headers.
  constexpr uint64_t kMaxFrameBytes = 65536 * 8 * 4 + 4096;
  for (uint32_t frame = 0; frame < kWalkMaxSteps && pos - at < kWalkMaxFileBytes; ++frame) {
    const uint32_t block = FlacFrameHeader(r, pos);
    if (block == 0) return 0;
    samples += block;
    const bool last = totalSamples != 0 && samples >= totalSamples;
    uint16_t crc = 0;
    uint64_t p = pos;
    uint64_t end = 0;
    const uint64_t limit = pos + kMaxFrameBytes;
    while (end == 0 && p < limit) {
      const ByteView v = r.ViewUpTo(p, WalkReader::kMaxViewBytes);
      if (v.size() == 0) return 0;
      size_t i = 0;
      while (i < v.size()) {
        crc = Crc16Step(crc, v.data()[i++]);
        const uint64_t here = p + i;
        if (crc != 0 || here - pos < 10) continue;
        if (last || FlacFrameHeader(r, here) != 0) end = here;
        break;  // the header test moved the reader's window: view again from `here`
      }
      p += i;
    }
    if (end == 0) return 0;
    pos = end;
    if (last) return Fits(r, at, pos - at) ? pos - at : 0;
  }
  return 0;
}

uint64_t OggSize(WalkReader& r, uint64_t at) {
  uint64_t pos = at;
  std::set<uint32_t> open;
  for (uint32_t page = 0; page < kWalkMaxSteps; ++page) {
    const ByteView h = r.View(pos, 27);
    if (!h.Matches(0, "OggS") || h.U8(4) != 0) break;
    const uint8_t flags = h.U8(5);
    const uint32_t serial = h.U32(14);
    if (flags & 0x02) {
      if (page > 0 && open.empty()) break;  // a new stream after every one ended: the next file
      if (open.size() >= 64) return 0;
      open.insert(serial);
    } else if (!open.count(serial)) {
      if (page == 0) return 0;
      break;
    }
    const uint8_t segments = h.U8(26);
    const ByteView table = r.View(pos + 27, segments);
    if (table.size() != segments) return 0;
    uint64_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += table.U8(i);
    pos += 27 + segments + body;
    if (flags & 0x04) open.erase(serial);
    if (open.empty()) return Fits(r, at, pos - at) ? pos - at : 0;
  }
  return 0;
}

namespace {

// An EBML variable-length number at v[i]: its value and width; the marker
// bit is dropped. All value bits set means "unknown".
bool EbmlNumber(const ByteView& v, size_t i, uint64_t* value, size_t* width, bool* unknown) {
  const uint8_t lead = v.U8(i);
  if (lead == 0 || i >= v.size()) return false;
  size_t w = 1;
  while (!(lead & (0x80 >> (w - 1)))) ++w;
  if (w > 8 || i + w > v.size()) return false;
  uint64_t x = lead & (0xFF >> w);
  bool allOnes = x == (0xFFu >> w);
  for (size_t k = 1; k < w; ++k) {
    x = x << 8 | v.U8(i + k);
    allOnes = allOnes && v.U8(i + k) == 0xFF;
  }
  *value = x;
  *width = w;
  *unknown = allOnes;
  return true;
}

}  // namespace

uint64_t EbmlSize(WalkReader& r, uint64_t at, bool* webm) {
  // The EBML header (1A 45 DF A3) naming the document type, then one Segment
  // (18 53 80 67) of known size.
  const ByteView h = r.View(at, 64);
  if (h.size() != 64 || h.Be32(0) != 0x1A45DFA3u) return 0;
  uint64_t size = 0;
  size_t width = 0;
  bool unknown = false;
  if (!EbmlNumber(h, 4, &size, &width, &unknown) || unknown || size > 56 - width) return 0;
  const std::string_view header(reinterpret_cast<const char*>(h.data()) + 4 + width, size);
  const bool matroska = header.find("matroska") != std::string_view::npos;
  *webm = header.find("webm") != std::string_view::npos;
  if (!matroska && !*webm) return 0;
  const uint64_t segment = at + 4 + width + size;
  const ByteView s = r.View(segment, 12);
  if (s.size() != 12 || s.Be32(0) != 0x18538067u) return 0;
  if (!EbmlNumber(s, 4, &size, &width, &unknown) || unknown) return 0;
  const uint64_t total = segment - at + 4 + width + size;
  return Fits(r, at, total) ? total : 0;
}

uint64_t SevenZipSize(WalkReader& r, uint64_t at) {
  const ByteView h = r.View(at, 32);
  if (h.size() != 32 || h.U8(6) != 0) return 0;
  // The start header's CRC covers the next header's offset, size and CRC.
  if (Crc32(h.data() + 12, 20, 0) != h.U32(8)) return 0;
  const uint64_t offset = h.U64(12), size = h.U64(20);
  if (size == 0 || offset > kWalkMaxFileBytes || size > kWalkMaxFileBytes) return 0;
  const uint64_t total = 32 + offset + size;
  return Fits(r, at, total) ? total : 0;
}

uint64_t GzipSize(WalkReader& r, uint64_t at) {
  uint64_t pos = at;
  for (uint32_t member = 0; member < 4096; ++member) {
    const ByteView h = r.View(pos, 10);
    if (h.size() != 10 || h.U8(0) != 0x1F || h.U8(1) != 0x8B || h.U8(2) != 8 || (h.U8(3) & 0xE0) != 0) {
      if (member == 0) return 0;
      break;  // no further member
    }
    const uint8_t flags = h.U8(3);
    uint64_t p = pos + 10;
    if (flags & 0x04) {
      const ByteView x = r.View(p, 2);
      if (x.size() != 2) return 0;
      p += 2 + uint64_t{x.U16(0)};
    }
    for (uint8_t bit : {uint8_t{0x08}, uint8_t{0x10}}) {  // name and comment, zero-terminated
      if (!(flags & bit)) continue;
      const uint64_t zero = r.Find(p, p + 65536, std::string_view("\0", 1));
      if (zero == UINT64_MAX) return 0;
      p = zero + 1;
    }
    if (flags & 0x02) p += 2;
    const uint64_t end = DeflateEnd(r, p, at + kWalkMaxSearchBytes);
    if (end == 0) return member == 0 ? 0 : pos - at;
    pos = end + 8;  // CRC-32 and length of the data
    if (r.View(pos - 1, 1).size() != 1) return 0;
  }
  return Fits(r, at, pos - at) ? pos - at : 0;
}

uint64_t SqliteSize(WalkReader& r, uint64_t at) {
  const ByteView h = r.View(at, 100);
  if (h.size() != 100 || !h.Matches(0, std::string_view("SQLite format 3\0", 16))) return 0;
  uint32_t page = h.Be16(16);
  if (page == 1) page = 65536;
  if (page < 512 || (page & (page - 1)) != 0) return 0;
  // The payload fractions are fixed; the page count is valid only while the
  // "valid for" counter equals the change counter.
  if (h.U8(21) != 64 || h.U8(22) != 32 || h.U8(23) != 32) return 0;
  const uint32_t pages = h.Be32(28);
  if (pages == 0 || h.Be32(92) != h.Be32(24)) return 0;
  const uint64_t size = uint64_t{page} * pages;
  return Fits(r, at, size) ? size : 0;
}

uint64_t PeSize(WalkReader& r, uint64_t at) {
  const ByteView mz = r.View(at, 64);
  if (mz.size() != 64 || !mz.Matches(0, "MZ")) return 0;
  const uint32_t pe = mz.U32(0x3C);
  if (pe < 64 || pe > 4096 || (pe & 3) != 0) return 0;
  const ByteView coff = r.View(at + pe, 24);
  if (!coff.Matches(0, std::string_view("PE\0\0", 4))) return 0;
  const uint16_t machine = coff.U16(4);
  if (machine != 0x14C && machine != 0x8664 && machine != 0x1C0 && machine != 0x1C4 && machine != 0xAA64 &&
      machine != 0x200)
    return 0;
  const uint16_t sections = coff.U16(6), optional = coff.U16(20);
  if (sections == 0 || sections > 96 || optional < 96) return 0;
  const ByteView opt = r.View(at + pe + 24, optional);
  if (opt.size() != optional) return 0;
  const uint16_t magic = opt.U16(0);
  if (magic != 0x10B && magic != 0x20B) return 0;
  uint64_t end = opt.U32(60);  // SizeOfHeaders
  // The signature (the security directory) lies past the sections, by file offset.
  const size_t dirs = magic == 0x10B ? 96 : 112;
  if (optional >= dirs + 5 * 8) {
    const uint32_t certAt = opt.U32(dirs + 4 * 8), certSize = opt.U32(dirs + 4 * 8 + 4);
    if (certAt != 0 && certSize != 0) end = std::max(end, uint64_t{certAt} + certSize);
  }
  const ByteView table = r.View(at + pe + 24 + optional, size_t{sections} * 40);
  if (table.size() != size_t{sections} * 40) return 0;
  for (uint16_t i = 0; i < sections; ++i) {
    const uint32_t raw = table.U32(i * 40 + 16), pointer = table.U32(i * 40 + 20);
    if (raw != 0) end = std::max(end, uint64_t{pointer} + raw);
  }
  return end > pe && Fits(r, at, end) ? end : 0;
}

}  // namespace tessaly::walk

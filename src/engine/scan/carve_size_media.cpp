// Size walks of the sound and video formats: RIFF sizes (AVI with the AVIX
// parts that follow it), the top-level boxes of ISO media files, the SWF
// header's length, MPEG transport-stream packets.
#include <algorithm>
#include <cstring>

#include "engine/scan/carve_size.h"
#include "engine/scan/carve_size_formats.h"

namespace tessaly::walk {

uint64_t RiffSize(WalkReader& r, uint64_t at) {
  const ByteView h = r.View(at, 12);
  if (!h.Matches(0, "RIFF")) return 0;
  uint64_t size = uint64_t{h.U32(4)} + 8;
  if (size < 12) return 0;
  // An AVI past 1 GiB goes on in "RIFF....AVIX" parts.
  if (h.Matches(8, "AVI ")) {
    for (uint32_t step = 0; step < 4096; ++step) {
      const ByteView next = r.View(at + size, 12);
      if (!next.Matches(0, "RIFF") || !next.Matches(8, "AVIX")) break;
      size += uint64_t{next.U32(4)} + 8;
    }
  }
  return Fits(r, at, size) ? size : 0;
}

namespace {

// Box types that stand at the top level of an ISO media file (MP4, MOV,
// 3GP, M4A, HEIC ...). The file ends before the first box that is not one.
bool TopLevelBox(const ByteView& box) {
  static constexpr const char* kTypes[] = {"moov", "mdat", "free", "skip", "wide", "uuid", "meta", "moof", "mfra",
                                           "styp", "sidx", "ssix", "pdin", "prft", "emsg", "pnot", "junk", "PICT",
                                           "udta", "iinf", "iloc", "idat", "ftyp"};
  for (const char* type : kTypes)
    if (box.Matches(4, type)) return true;
  return false;
}

}  // namespace

uint64_t IsoMediaSize(WalkReader& r, uint64_t at) {
  uint64_t pos = at;
  bool content = false;
  for (uint32_t step = 0; step < kWalkMaxSteps; ++step) {
    const ByteView box = r.View(pos, 16);
    // The file ends before a box that is not a top-level one (or a second
    // ftyp, the start of the next file), or at the device end.
    if (box.size() != 16 || !TopLevelBox(box) || (step > 0 && box.Matches(4, "ftyp"))) break;
    if (step == 0 && !box.Matches(4, "ftyp")) return 0;
    uint64_t size = box.Be32(0);
    if (size == 1) size = box.Be64(8);
    if (size < 8 || size > kWalkMaxFileBytes) return 0;  // 0 = "to the end of the file": no end to read
    if (box.Matches(4, "moov") || box.Matches(4, "moof") || box.Matches(4, "meta") || box.Matches(4, "mdat"))
      content = true;
    pos += size;
    if (pos - at > kWalkMaxFileBytes) return 0;
  }
  const uint64_t size = pos - at;
  return content && Fits(r, at, size) ? size : 0;
}

uint64_t SwfSize(WalkReader& r, uint64_t at) {
  const ByteView h = r.View(at, 17);
  if (h.size() < 8 || !h.Matches(1, "WS")) return 0;
  const uint32_t length = h.U32(4);  // the uncompressed file's length
  if (length < 8) return 0;
  switch (h.U8(0)) {
    case 'F':
      return Fits(r, at, length) ? length : 0;
    case 'C': {  // zlib: a 2-byte header, deflate data, an Adler-32
      const ByteView z = r.View(at + 8, 2);
      if (z.size() != 2 || (z.U8(0) & 0x0F) != 8 || ((z.U8(0) << 8) | z.U8(1)) % 31 != 0) return 0;
      const uint64_t end = DeflateEnd(r, at + 10, at + 10 + std::min<uint64_t>(length, kWalkMaxSearchBytes) + 1024);
      if (end == 0) return 0;
      const uint64_t size = end + 4 - at;
      return Fits(r, at, size) ? size : 0;
    }
    case 'Z': {  // LZMA: compressed length at 8, then 5 property bytes and the data
      if (h.size() != 17) return 0;
      const uint64_t size = 17 + uint64_t{h.U32(8)};
      return Fits(r, at, size) ? size : 0;
    }
    default:
      return 0;
  }
}

uint64_t MtsSize(WalkReader& r, uint64_t at) {
  // 192-byte packets: a 4-byte time stamp whose copy-permission bits are
  // clear, then a transport packet that begins with the sync byte 47 and
  // has no transport error flagged.
  constexpr uint64_t kPacket = 192;
  uint64_t pos = at;
  while (pos - at < kWalkMaxFileBytes) {
    const ByteView p = r.View(pos, kPacket);
    if (p.size() != kPacket || p.U8(4) != 0x47 || (p.U8(0) & 0xC0) != 0 || (p.U8(5) & 0x80) != 0) break;
    pos += kPacket;
  }
  const uint64_t size = pos - at;
  return size >= 2 * kPacket && Fits(r, at, size) ? size : 0;
}

}  // namespace tessaly::walk

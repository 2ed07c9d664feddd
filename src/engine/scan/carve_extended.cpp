// The extended set: what the signature table misses (JPEG without an APP0
// segment, PDF of any producer, ZIP with any first entry, other BMP
// headers, ISO media of any brand, uncompressed SWF, RTF of any producer,
// RAR 5) and the types beyond it. A candidate counts only when its own
// structure holds, so random data and fragments give no hits: most are
// walked to their end; those whose header alone is a strong check (a CRC,
// fixed fields) are kept with no size when their end cannot be read.
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/device/file_types.h"
#include "engine/scan/carve.h"
#include "engine/scan/carve_size.h"
#include "engine/scan/carve_size_formats.h"

namespace tessaly {

namespace {

constexpr bool Chosen(FileTypeMask mask, uint32_t id) { return ((mask >> id) & 1u) != 0; }

struct Found {
  uint32_t type = kNoFileType;
  uint64_t size = 0;
};

bool Starts(const uint8_t* s, std::string_view magic) { return std::memcmp(s, magic.data(), magic.size()) == 0; }

// A ZIP archive: Office Open XML when its central directory names
// "[Content_Types].xml", OpenDocument when its first entry is "mimetype".
uint32_t ZipKind(WalkReader& r, uint64_t at, uint64_t size) {
  const ByteView local = r.View(at, 38);
  if (local.U16(26) == 8 && local.Matches(30, "mimetype")) return FileTypeOdf;
  const ByteView end = r.View(at + size - 22, 22);
  if (!end.Matches(0, "PK\x05\x06")) return FileTypeZip;
  uint64_t pos = at + end.U32(16);
  const uint16_t entries = end.U16(10);
  for (uint16_t i = 0; i < entries && i < 65535; ++i) {
    const ByteView e = r.View(pos, 46 + 19);
    if (!e.Matches(0, "PK\x01\x02")) break;
    if (e.U16(28) == 19 && e.Matches(46, "[Content_Types].xml")) return FileTypeDocx;
    pos += 46 + uint64_t{e.U16(28)} + e.U16(30) + e.U16(32);
  }
  return FileTypeZip;
}

// A first local header whose fields are plausible: a known method, a name
// of printable bytes.
bool ZipHeadHolds(const uint8_t* s) {
  const uint16_t version = static_cast<uint16_t>(s[4] | s[5] << 8);
  const uint16_t method = static_cast<uint16_t>(s[8] | s[9] << 8);
  const uint16_t name = static_cast<uint16_t>(s[26] | s[27] << 8);
  if ((version & 0xFF) > 63 || name == 0 || name > 1024) return false;
  if (method != 0 && method != 8 && method != 9 && method != 12 && method != 14 && method != 93 && method != 95 &&
      method != 98 && method != 99)
    return false;
  for (size_t i = 0; i < name && 30 + i < kCarveLookAhead; ++i)
    if (s[30 + i] < 0x20) return false;
  return true;
}

bool BmpHeadHolds(const uint8_t* s) {
  const auto le32 = [s](size_t o) { return uint32_t{s[o]} | uint32_t{s[o + 1]} << 8 | uint32_t{s[o + 2]} << 16 | uint32_t{s[o + 3]} << 24; };
  const uint32_t dib = le32(0x0E);
  if (le32(6) != 0) return false;
  if (dib != 12 && dib != 40 && dib != 52 && dib != 56 && dib != 64 && dib != 108 && dib != 124) return false;
  const uint32_t pixels = le32(0x0A);
  if (pixels < 14 + dib || le32(2) <= pixels) return false;
  const size_t planesAt = dib == 12 ? 0x16 : 0x1A;
  const uint16_t planes = static_cast<uint16_t>(s[planesAt] | s[planesAt + 1] << 8);
  const uint16_t bits = static_cast<uint16_t>(s[planesAt + 2] | s[planesAt + 3] << 8);
  if (planes != 1) return false;
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64;
}

// The type an ISO media file's major brand names.
uint32_t IsoKind(const uint8_t* s) {
  const std::string_view brand(reinterpret_cast<const char*>(s + 8), 4);
  if (brand == "M4A " || brand == "M4B " || brand == "M4P ") return FileTypeM4a;
  if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "hevc" || brand == "avif")
    return FileTypeHeic;
  if (brand.substr(0, 3) == "3gp" || brand.substr(0, 3) == "3g2" || brand == "mmp4") return FileType3gp;
  if (brand == "qt  ") return FileTypeMov;
  return FileTypeMp4;
}

Found Pick(FileTypeMask mask, uint32_t type, uint64_t size, bool keepWithoutSize = false) {
  if (!Chosen(mask, type) || (size == 0 && !keepWithoutSize)) return {};
  return {type, size};
}

}  // namespace

// The raw-photo kind of a TIFF file (CR2, NEF, DNG, ARW), or FileTypeTif.
uint32_t TiffKind(WalkReader& r, uint64_t at) {
  const ByteView h = r.View(at, 16);
  if (h.Matches(8, "CR") && h.U8(10) == 2) return FileTypeCr2;
  const bool be = h.Matches(0, "MM");
  const uint32_t ifd = be ? h.Be32(4) : h.U32(4);
  const ByteView count = r.View(at + ifd, 2);
  const uint16_t n = be ? count.Be16(0) : count.U16(0);
  if (count.size() != 2 || n == 0 || n > 1024) return FileTypeTif;
  const ByteView read = r.View(at + ifd + 2, size_t{n} * 12);
  // Kept: reading the Make text moves the reader's window.
  const std::vector<uint8_t> kept(read.data(), read.data() + read.size());
  const ByteView entries(kept.data(), kept.size());
  for (uint16_t i = 0; i < entries.size() / 12; ++i) {
    const size_t o = size_t{i} * 12;
    const uint16_t tag = be ? entries.Be16(o) : entries.U16(o);
    if (tag == 0xC612) return FileTypeDng;  // DNGVersion
    if (tag != 271) continue;              // Make
    const uint32_t length = be ? entries.Be32(o + 4) : entries.U32(o + 4);
    const ByteView make = length <= 4 ? entries.Sub(o + 8, 4) : r.View(at + (be ? entries.Be32(o + 8) : entries.U32(o + 8)), 5);
    if (make.Matches(0, "NIKON")) return FileTypeNef;
    if (make.Matches(0, "SONY")) return FileTypeArw;
  }
  return FileTypeTif;
}

uint32_t MatchExtended(const uint8_t* s, FileTypeMask mask, WalkReader& r, uint64_t at, uint64_t* size) {
  using namespace walk;
  Found f;
  switch (s[0]) {
    case 0xFF:
      if (s[1] == 0xD8 && s[2] == 0xFF) f = Pick(mask, FileTypeJpg, JpegSize(r, at));
      else if ((s[1] & 0xE0) == 0xE0) f = Pick(mask, FileTypeMp3, Mp3Size(r, at));
      break;
    case 'I':
      if (Starts(s, "ID3")) f = Pick(mask, FileTypeMp3, Mp3Size(r, at));
      break;
    case '%':
      if (Starts(s, "%PDF-1.") || Starts(s, "%PDF-2.")) f = Pick(mask, FileTypePdf, PdfSize(r, at), true);
      break;
    case 'P':
      if (Starts(s, "PK\x03\x04") && ZipHeadHolds(s)) {
        const uint64_t n = ZipSize(r, at);
        if (n != 0) {
          const uint32_t kind = ZipKind(r, at, n);
          f = Pick(mask, kind, n);
          if (f.type == kNoFileType && kind != FileTypeZip) f = Pick(mask, FileTypeZip, n);
        }
      }
      break;
    case 'B':
      if (s[1] == 'M' && BmpHeadHolds(s)) f = Pick(mask, FileTypeBmp, BmpSize(r, at), true);
      break;
    case 'F':
    case 'Z':
      if (s[1] == 'W' && s[2] == 'S') f = Pick(mask, FileTypeSwf, SwfSize(r, at));
      break;
    case '{':
      if (Starts(s, "{\\rtf")) f = Pick(mask, FileTypeRtf, RtfSize(r, at));
      break;
    case 'R':
      if (Starts(s, std::string_view("Rar!\x1A\x07\x01\x00", 8))) f = Pick(mask, FileTypeRar, RarSize(r, at));
      break;
    case 'f':
      if (Starts(s, "fLaC") && s[4] == 0 && s[5] == 0 && s[6] == 0 && s[7] == 34)
        f = Pick(mask, FileTypeFlac, FlacSize(r, at), true);
      break;
    case 'O':
      if (Starts(s, std::string_view("OggS\0\x02", 6))) f = Pick(mask, FileTypeOgg, OggSize(r, at));
      break;
    case 0x1A:
      if (Starts(s, "\x1A\x45\xDF\xA3")) {
        bool webm = false;
        const uint64_t n = EbmlSize(r, at, &webm);
        f = Pick(mask, webm ? FileTypeWebm : FileTypeMkv, n);
      }
      break;
    case '7':
      if (Starts(s, "7z\xBC\xAF\x27\x1C")) {
        const uint64_t n = SevenZipSize(r, at);
        const ByteView h = r.View(at, 32);
        const bool crcHolds = h.size() == 32 && Crc32(h.data() + 12, 20, 0) == h.U32(8);
        f = Pick(mask, FileType7z, n, crcHolds);
      }
      break;
    case 0x1F:
      if (s[1] == 0x8B && s[2] == 8) f = Pick(mask, FileTypeGz, GzipSize(r, at));
      break;
    case 'S':
      if (Starts(s, std::string_view("SQLite format 3\0", 16))) f = Pick(mask, FileTypeSqlite, SqliteSize(r, at));
      break;
    case 'M':
      if (s[1] == 'Z') f = Pick(mask, FileTypeExe, PeSize(r, at));
      break;
    default:
      break;
  }
  if (f.type == kNoFileType && std::memcmp(s + 4, "ftyp", 4) == 0) {
    const uint64_t n = IsoMediaSize(r, at);
    f = Pick(mask, IsoKind(s), n);
  }
  *size = f.size;
  return f.type;
}

}  // namespace tessaly

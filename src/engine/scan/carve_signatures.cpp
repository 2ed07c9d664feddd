// The content signatures of the carvable types. Each test compares fixed
// words at fixed offsets from the sector start; the first byte picks the few
// tests worth trying, so a sector of ordinary data costs one switch and one
// byte compare.
#include <cstring>

#include "engine/scan/carve.h"
#include "engine/scan/carve_size.h"

namespace tessaly {

namespace {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t Le64(const uint8_t* p) { return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32; }

// The little-endian word that four bytes make, so a signature reads in the
// order it lies on disk.
constexpr uint32_t Bytes4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return uint32_t{a} | uint32_t{b} << 8 | uint32_t{c} << 16 | uint32_t{d} << 24;
}
constexpr uint32_t Tag(const char (&s)[5]) {
  return Bytes4(static_cast<uint8_t>(s[0]), static_cast<uint8_t>(s[1]), static_cast<uint8_t>(s[2]),
                static_cast<uint8_t>(s[3]));
}
constexpr uint64_t Bytes8(uint32_t low, uint32_t high) { return uint64_t{low} | uint64_t{high} << 32; }

constexpr bool Chosen(FileTypeMask mask, uint32_t id) { return id < 64 && ((mask >> id) & 1u) != 0; }

constexpr uint32_t kRiff = Tag("RIFF");
constexpr uint32_t kFtyp = Tag("ftyp");
constexpr uint32_t kMp42 = Tag("mp42");
constexpr uint32_t kIsom = Tag("isom");
constexpr uint32_t kQt = Tag("qt  ");
constexpr uint32_t kZipLocal = Bytes4(0x50, 0x4B, 0x03, 0x04);

bool IsJpg(const uint8_t* s) {
  if (s[0] != 0xFF || s[1] != 0xD8 || s[2] != 0xFF) return false;
  switch (s[3]) {
    case 0xC4: case 0xDB: case 0xE0: case 0xE1: case 0xE2: case 0xE8: case 0xEB: case 0xEE: case 0xFE:
      break;
    default:
      return false;
  }
  const uint32_t marker = Le32(s + 6);
  return (marker == Tag("JFIF") || marker == Tag("Exif")) && s[10] == 0;
}

bool IsPng(const uint8_t* s) {
  return Le64(s) == Bytes8(Bytes4(0x89, 0x50, 0x4E, 0x47), Bytes4(0x0D, 0x0A, 0x1A, 0x0A)) &&
         Le32(s + 12) == Tag("IHDR");
}

bool IsGif(const uint8_t* s) { return Le32(s) == Tag("GIF8") && (s[4] == '7' || s[4] == '9') && s[5] == 'a'; }

bool IsTif(const uint8_t* s) {
  const uint32_t w = Le32(s);
  return w == Bytes4(0x49, 0x49, 0x2A, 0x00) || w == Bytes4(0x4D, 0x4D, 0x00, 0x2A);
}

bool IsPsd(const uint8_t* s) {
  return Le32(s) == Tag("8BPS") && Le32(s + 4) == Bytes4(0x00, 0x01, 0x00, 0x00) && Le32(s + 8) == 0;
}

bool IsBmp(const uint8_t* s) {
  if (s[0] != 'B' || s[1] != 'M' || Le32(s + 6) != 0) return false;
  // Header size plus the 14-byte file header is where the pixels start; in
  // 64 bits so a huge header size cannot wrap round to a match.
  if (uint64_t{Le32(s + 0x0E)} + 14 != Le32(s + 0x0A)) return false;
  switch (Le16(s + 0x1C)) {
    case 1: case 4: case 8: case 16: case 24: case 32:
      break;
    default:
      return false;
  }
  return Le32(s + 0x1E) <= 3;
}

bool IsSwf(const uint8_t* s) { return s[0] == 0x43 && s[1] == 0x57 && s[2] == 0x53; }

bool IsAvi(const uint8_t* s) {
  return Le32(s) == kRiff && Le32(s + 8) == Tag("AVI ") && Le32(s + 12) == Tag("LIST") &&
         Le32(s + 20) == Tag("hdrl") && Le32(s + 24) == Tag("avih");
}

bool IsWav(const uint8_t* s) {
  const uint32_t chunk = Le32(s + 12);
  return Le32(s) == kRiff && Le32(s + 8) == Tag("WAVE") && (chunk == Tag("fmt ") || chunk == Tag("bext"));
}

bool IsMp4(const uint8_t* s) {
  const uint32_t major = Le32(s + 8);
  return Le32(s + 4) == kFtyp && major == Le32(s + 16) && (major == kMp42 || major == kIsom);
}

bool Is3gp(const uint8_t* s) { return Le32(s + 4) == kFtyp && Le32(s + 8) == Tag("mmp4"); }

bool IsMov(const uint8_t* s) {
  const uint32_t compatible = Le32(s + 16);
  return Le32(s + 4) == kFtyp && Le32(s + 8) == kQt && (compatible == kMp42 || compatible == kQt);
}

bool IsMts(const uint8_t* s) {
  static constexpr uint8_t kPat[20] = {0x00, 0x00, 0xB0, 0x11, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00,
                                       0x00, 0xE0, 0x1F, 0x00, 0x01, 0xE1, 0x00, 0x23, 0x5A, 0xAB};
  return s[4] == 0x47 && s[5] == 0x40 && std::memcmp(s + 8, kPat, sizeof kPat) == 0;
}

bool IsXml(const uint8_t* s) { return std::memcmp(s, "<?xml version=", 14) == 0; }

bool IsRtf(const uint8_t* s) { return std::memcmp(s, "{\\rtf1\\", 7) == 0; }

bool IsPdf(const uint8_t* s) {
  // The version line must be exactly 9 bytes: the binary comment starts at 9.
  static constexpr uint8_t kComment[5] = {0x25, 0xE2, 0xE3, 0xCF, 0xD3};
  return std::memcmp(s, "%PDF-1.", 7) == 0 && std::memcmp(s + 9, kComment, sizeof kComment) == 0;
}

bool IsDoc(const uint8_t* s) {
  return Le64(s) == Bytes8(Bytes4(0xD0, 0xCF, 0x11, 0xE0), Bytes4(0xA1, 0xB1, 0x1A, 0xE1));
}

bool IsDocx(const uint8_t* s) {
  return s[0] == 'P' && s[1] == 'K' && std::memcmp(s + 0x1E, "[Content_Types].xm", 18) == 0;
}

bool IsRar(const uint8_t* s) { return std::memcmp(s, "Rar!\x1A\x07\x00", 7) == 0; }

bool IsZip(const uint8_t* s) {
  if (Le32(s) != kZipLocal) return false;
  // Name length plus 65536 times the extra-field length: any extra field
  // pushes it past 1024, so only entries with a short name and no extra
  // field followed at once by the next local header qualify.
  const uint32_t v = Le32(s + 0x1A);
  return v <= 1024 && Le32(s + 0x1E + v) == kZipLocal;
}

bool IsChm(const uint8_t* s) { return Le32(s) == Tag("ITSF") && Le32(s + 4) == 3; }

bool IsLnk(const uint8_t* s) { return Le32(s) == 0x4C && Le32(s + 4) == 0x00021401; }

constexpr FileTypeMask kBoxTypes = 1u << FileTypeMp4 | 1u << FileType3gp | 1u << FileTypeMov | 1u << FileTypeMts;

// The types recognised by bytes 4 and up, whatever the first bytes hold.
uint32_t MatchBoxTypes(const uint8_t* s, FileTypeMask mask) {
  if (s[4] == 'f') {
    if (Chosen(mask, FileTypeMp4) && IsMp4(s)) return FileTypeMp4;
    if (Chosen(mask, FileType3gp) && Is3gp(s)) return FileType3gp;
    if (Chosen(mask, FileTypeMov) && IsMov(s)) return FileTypeMov;
  } else if (s[4] == 0x47) {
    if (Chosen(mask, FileTypeMts) && IsMts(s)) return FileTypeMts;
  }
  return kNoFileType;
}

}  // namespace

FileTypeMask FileTypeMaskOf(const FileTypeSelection& selection) {
  FileTypeMask mask = 0;
  for (uint32_t id = 0; id < kFileTypeCount; ++id)
    if (selection[id] != 0 && FileTypeHasSignature(id)) mask |= FileTypeMask{1} << id;
  return mask;
}

FileTypeMask CarvedTypeMaskOf(const CarvedTypeSelection& selection, bool extended) {
  FileTypeMask mask = 0;
  for (uint32_t id = 0; id < kCarvedTypeCount; ++id)
    if (selection[id] != 0 && (id < kFileTypeCount ? FileTypeHasSignature(id) : extended)) mask |= FileTypeMask{1} << id;
  return mask;
}

uint32_t MatchSignature(const uint8_t* s, FileTypeMask mask, uint64_t* size) {
  *size = 0;
  // The tests run in ascending id order and the first match wins. Types
  // below MP4 that the first byte selects can answer at once; a later one is
  // kept as `found` until the box types (MP4 to MTS, keyed at byte 4) have
  // had their turn.
  uint32_t found = kNoFileType;
  uint64_t foundSize = 0;
  switch (s[0]) {
    case 0xFF:
      if (Chosen(mask, FileTypeJpg) && IsJpg(s)) return FileTypeJpg;
      break;
    case 0x89:
      if (Chosen(mask, FileTypePng) && IsPng(s)) return FileTypePng;
      break;
    case 'G':
      if (Chosen(mask, FileTypeGif) && IsGif(s)) return FileTypeGif;
      break;
    case 'I':
      if (Chosen(mask, FileTypeTif) && IsTif(s)) return FileTypeTif;
      if (Chosen(mask, FileTypeChm) && IsChm(s)) found = FileTypeChm;
      break;
    case 'M':
      if (Chosen(mask, FileTypeTif) && IsTif(s)) return FileTypeTif;
      break;
    case '8':
      if (Chosen(mask, FileTypePsd) && IsPsd(s)) return FileTypePsd;
      break;
    case 'B':
      if (Chosen(mask, FileTypeBmp) && IsBmp(s)) {
        *size = Le32(s + 2);
        return FileTypeBmp;
      }
      break;
    case 'C':
      if (Chosen(mask, FileTypeSwf) && IsSwf(s)) {
        *size = Le32(s + 4);
        return FileTypeSwf;
      }
      break;
    case 'R':
      if (Chosen(mask, FileTypeAvi) && IsAvi(s)) {
        *size = uint64_t{Le32(s + 4)} + 8;
        return FileTypeAvi;
      }
      if (Chosen(mask, FileTypeWav) && IsWav(s)) {
        found = FileTypeWav;
        foundSize = uint64_t{Le32(s + 4)} + 8;
      } else if (Chosen(mask, FileTypeRar) && IsRar(s)) {
        found = FileTypeRar;
      }
      break;
    case '<':
      if (Chosen(mask, FileTypeXml) && IsXml(s)) found = FileTypeXml;
      break;
    case '{':
      if (Chosen(mask, FileTypeRtf) && IsRtf(s)) found = FileTypeRtf;
      break;
    case '%':
      if (Chosen(mask, FileTypePdf) && IsPdf(s)) found = FileTypePdf;
      break;
    case 0xD0:
      if (Chosen(mask, FileTypeDoc) && IsDoc(s)) found = FileTypeDoc;
      break;
    case 'P':
      if (Chosen(mask, FileTypeDocx) && IsDocx(s))
        found = FileTypeDocx;
      else if (Chosen(mask, FileTypeZip) && IsZip(s))
        found = FileTypeZip;
      break;
    case 0x4C:
      if (Chosen(mask, FileTypeLnk) && IsLnk(s)) found = FileTypeLnk;
      break;
    default:
      break;
  }
  if ((mask & kBoxTypes) != 0) {
    const uint32_t box = MatchBoxTypes(s, mask);
    if (box < found) {
      found = box;
      foundSize = 0;
    }
  }
  *size = foundSize;
  return found;
}

void CarveSectors(const uint8_t* buffer, size_t testBytes, uint32_t sectorSize, uint64_t baseOffset, FileTypeMask mask,
                  std::map<uint64_t, CarvedFileHit>& hits) {
  CarveSectors(buffer, testBytes, sectorSize, baseOffset, CarveRules{mask, false, nullptr}, hits);
}

void CarveSectors(const uint8_t* buffer, size_t testBytes, uint32_t sectorSize, uint64_t baseOffset,
                  const CarveRules& rules, std::map<uint64_t, CarvedFileHit>& hits) {
  if (sectorSize == 0 || rules.mask == 0) return;
  for (size_t pos = 0; pos < testBytes; pos += sectorSize) {
    const uint64_t at = baseOffset + pos;
    uint64_t size = 0;
    uint32_t type = MatchSignature(buffer + pos, rules.mask, &size);
    if (type != kNoFileType) {
      if (hits.count(at) != 0) continue;  // an earlier hit keeps its place
      if (rules.reader != nullptr) size = MeasureCarvedFile(*rules.reader, at, type);
      if (rules.extended && type == FileTypeTif && rules.reader != nullptr) {
        const uint32_t raw = TiffKind(*rules.reader, at);
        if (Chosen(rules.mask, raw)) type = raw;
      }
    } else if (rules.extended && rules.reader != nullptr) {
      if (hits.count(at) != 0) continue;
      type = MatchExtended(buffer + pos, rules.mask, *rules.reader, at, &size);
      if (type == kNoFileType) continue;
    } else {
      continue;
    }
    hits.emplace(at, CarvedFileHit{type, size});
  }
}

}  // namespace tessaly

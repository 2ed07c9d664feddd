// Every signature of the carver, each sector built in memory and carved from
// an image file: the type found at its offset with the size its structure
// gives (a header size that runs past the device end, or a stream that is
// not one, gives none), and the near misses that must not be found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scan/carve.h"
#include "fixtures/carve_builders.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

using test::Dword;
using test::Patch;

// Twenty bytes that MtsTable() lays at offsets 8 to 27 of a sector. They stop short of 0x1E (30),
// so the last case can carry this table and the DOCX entry name in the same sector without either
// overwriting the other.
const std::vector<int> kMtsTable = {0x00, 0x00, 0xB0, 0x11, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00,
                                    0x00, 0xE0, 0x1F, 0x00, 0x01, 0xE1, 0x00, 0x23, 0x5A, 0xAB};
// Starts as an empty patch at offset 8 and gets its bytes appended. The table alone makes no
// match: each case using it also sets 0x47, 0x40 at offsets 4 and 5.
Patch MtsTable() {
  Patch p(8, {});
  for (int v : kMtsTable) p.bytes.push_back(static_cast<uint8_t>(v));
  return p;
}

// One slot of the image. Patch offsets count from the start of the slot, and bytes no patch sets
// stay zero because both tests apply the patches to zeroed buffers.
struct Case {
  const char* what;
  std::vector<Patch> sector;
  uint32_t type;  // kNoFileType: nothing may be found
  // Zero means the hit must be recorded without a size. Not looked at when type is kNoFileType.
  uint64_t size;
};

std::vector<Case> Cases() {
  // Shared start of the three ZIP cases, which differ in where the second "PK" header lies. With a
  // 4-byte name and nothing else it follows at 0x1E + 4 = 0x22; 4 bytes of extra field, or a
  // 5-byte name with 3 bytes of data, move it to 0x26, and then nothing may be found.
  const Patch zipLocal(0, {0x50, 0x4B, 0x03, 0x04, 0x0A, 0x00});
  // Order and number of cases matter for the sizes, since one that runs past the device end is
  // dropped. The 39 cases make an image of 41 * 4096 = 167936 bytes; the BMP, eleventh in the
  // list, starts at 45056 and ends at 45056 + 70000 = 115056, so its size is kept. The WAV sizes
  // are the RIFF length plus the 8 bytes before it: 3000 gives 3008.
  return {
      {"JPEG with JFIF", {Patch(0, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}), Patch(6, "JFIF"), Patch(10, {0})}, FileTypeJpg, 0},
      {"JPEG with Exif", {Patch(0, {0xFF, 0xD8, 0xFF, 0xE1, 0x12, 0x34}), Patch(6, "Exif"), Patch(10, {0, 0})}, FileTypeJpg, 0},
      {"JPEG starting with a table, no JFIF or Exif", {Patch(0, {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x02})}, kNoFileType, 0},
      {"JPEG with an unlisted marker", {Patch(0, {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x10}), Patch(6, "JFIF"), Patch(10, {0})}, kNoFileType, 0},
      {"PNG", {Patch(0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}), Patch(12, "IHDR")}, FileTypePng, 0},
      {"GIF87a", {Patch(0, "GIF87a")}, FileTypeGif, 0},
      {"GIF89a", {Patch(0, "GIF89a")}, FileTypeGif, 0},
      {"TIFF little-endian", {Patch(0, {0x49, 0x49, 0x2A, 0x00, 0x08})}, FileTypeTif, 0},
      {"TIFF big-endian", {Patch(0, {0x4D, 0x4D, 0x00, 0x2A, 0x00})}, FileTypeTif, 0},
      {"PSD", {Patch(0, "8BPS"), Patch(4, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3})}, FileTypePsd, 0},
      {"BMP", {Patch(0, "BM"), Dword(2, 70000), Dword(6, 0), Dword(0x0A, 54), Dword(0x0E, 40), Patch(0x1C, {24, 0}), Dword(0x1E, 0)}, FileTypeBmp, 70000},
      {"BMP with 3 bits per pixel", {Patch(0, "BM"), Dword(2, 70000), Dword(0x0A, 54), Dword(0x0E, 40), Patch(0x1C, {3, 0})}, kNoFileType, 0},
      {"compressed SWF without a zlib stream", {Patch(0, {0x43, 0x57, 0x53, 0x0A}), Dword(4, 123456)}, FileTypeSwf, 0},
      {"uncompressed SWF", {Patch(0, {0x46, 0x57, 0x53, 0x0A}), Dword(4, 123456)}, kNoFileType, 0},
      {"AVI", {Patch(0, "RIFF"), Dword(4, 1000000), Patch(8, "AVI LIST"), Dword(16, 500), Patch(20, "hdrlavih")}, FileTypeAvi, 0},
      {"MP4 isom", {Patch(0, {0, 0, 0, 0x20}), Patch(4, "ftypisom"), Patch(12, {0, 0, 2, 0}), Patch(16, "isom")}, FileTypeMp4, 0},
      {"MP4 mp42", {Patch(0, {0, 0, 0, 0x18}), Patch(4, "ftypmp42"), Patch(16, "mp42")}, FileTypeMp4, 0},
      {"MP4 with differing brands", {Patch(0, {0, 0, 0, 0x18}), Patch(4, "ftypisom"), Patch(16, "mp42")}, kNoFileType, 0},
      {"3GP", {Patch(0, {0, 0, 0, 0x18}), Patch(4, "ftypmmp4")}, FileType3gp, 0},
      {"WAV fmt", {Patch(0, "RIFF"), Dword(4, 3000), Patch(8, "WAVEfmt ")}, FileTypeWav, 3008},
      {"WAV bext", {Patch(0, "RIFF"), Dword(4, 9000), Patch(8, "WAVEbext")}, FileTypeWav, 9008},
      {"WAV past the device end", {Patch(0, "RIFF"), Dword(4, 0xFFFFFFFF), Patch(8, "WAVEbext")}, FileTypeWav, 0},
      {"MOV", {Patch(0, {0, 0, 0, 0x14}), Patch(4, "ftypqt  "), Patch(16, "qt  ")}, FileTypeMov, 0},
      {"MTS", {Patch(0, {0x12, 0x34, 0x56, 0x78, 0x47, 0x40, 0x00, 0x10}), MtsTable()}, FileTypeMts, 0},
      {"XML", {Patch(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>")}, FileTypeXml, 0},
      {"RTF", {Patch(0, "{\\rtf1\\ansi\\deff0")}, FileTypeRtf, 0},
      {"PDF", {Patch(0, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n")}, FileTypePdf, 0},
      {"PDF whose version line ends in CR LF", {Patch(0, "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n")}, kNoFileType, 0},
      {"DOC", {Patch(0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})}, FileTypeDoc, 0},
      {"DOCX", {Patch(0, {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x06}), Patch(0x1A, {19, 0, 0, 0}), Patch(0x1E, "[Content_Types].xml")}, FileTypeDocx, 0},
      {"RAR", {Patch(0, {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00, 0xCF})}, FileTypeRar, 0},
      {"ZIP whose first entry is an empty folder", {zipLocal, Patch(0x1A, {4, 0, 0, 0}), Patch(0x1E, "dir/"), Patch(0x22, {0x50, 0x4B, 0x03, 0x04})}, FileTypeZip, 0},
      {"ZIP whose first entry has an extra field", {zipLocal, Patch(0x1A, {4, 0, 4, 0}), Patch(0x1E, "dir/"), Patch(0x22, {1, 0, 0, 0}), Patch(0x26, {0x50, 0x4B, 0x03, 0x04})}, kNoFileType, 0},
      {"ZIP whose first entry has data", {zipLocal, Patch(0x1A, {5, 0, 0, 0}), Patch(0x1E, "a.txtabc"), Patch(0x26, {0x50, 0x4B, 0x03, 0x04})}, kNoFileType, 0},
      {"CHM", {Patch(0, "ITSF"), Dword(4, 3), Dword(8, 0x60)}, FileTypeChm, 0},
      {"CHM of another version", {Patch(0, "ITSF"), Dword(4, 2)}, kNoFileType, 0},
      {"LNK: a bare header and the terminal block", {Dword(0, 0x4C), Dword(4, 0x00021401)}, FileTypeLnk, 0x4C + 4},
      // Sectors that two signatures accept: the lower id is tried first.
      {"TIFF that also passes the MTS test", {Patch(0, {0x49, 0x49, 0x2A, 0x00, 0x47, 0x40}), MtsTable()}, FileTypeTif, 0},
      {"DOCX that also passes the MTS test", {Patch(0, {0x50, 0x4B, 0x03, 0x04, 0x47, 0x40}), MtsTable(), Patch(0x1E, "[Content_Types].xml")}, FileTypeMts, 0},
  };
}

constexpr uint64_t kSpacing = 4096;  // room for every look-ahead between cases

// Carves all cases in a single run, so it also shows that neighbouring cases don't disturb each
// other.
TEST(CarveSignatures, EveryTypeIsFoundAtItsOffsetWithItsRecordedSize) {
  const std::vector<Case> cases = Cases();
  // Two slots more than there are cases: an empty one at offset 0, and one behind the last case so
  // that look-ahead from there still reads zeros inside the image.
  std::vector<uint8_t> image(kSpacing * (cases.size() + 2), 0);
  for (size_t i = 0; i < cases.size(); ++i) test::Apply(image, kSpacing * (i + 1), cases[i].sector);
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("disk.img"), image));
  DeviceInfo device = test::ImageDevice(dir.File("disk.img"));
  ScanContext context;
  context.device = &device;
  ASSERT_EQ(CarveFileTypes(context, AllFileTypes()), CarveStatus::Done);

  size_t expectedHits = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto hit = device.carvedFiles.find(kSpacing * (i + 1));
    if (c.type == kNoFileType) {
      // The message is only evaluated when the check fails, which means hit points at an entry;
      // end() is never dereferenced here.
      EXPECT_EQ(hit, device.carvedFiles.end()) << c.what << " was found as " << FileTypeName(hit->second.type);
      continue;
    }
    ++expectedHits;
    ASSERT_NE(hit, device.carvedFiles.end()) << c.what << " was not found";
    EXPECT_STREQ(FileTypeName(hit->second.type), FileTypeName(c.type)) << c.what;
    EXPECT_EQ(hit->second.size, c.size) << c.what;
  }
  // The loop looks only at slot starts, so a false hit at another offset, such as inside a case's
  // own bytes, shows up only in this count.
  EXPECT_EQ(device.carvedFiles.size(), expectedHits) << "hits where no case was placed";
}

// Calls the matcher directly, without an image or device, to check that the type mask alone
// decides which signatures are tried.
TEST(CarveSignatures, OnlyChosenTypesAreTested) {
  for (const Case& c : Cases()) {
    if (c.type == kNoFileType) continue;
    // MatchSignature gets a bare pointer and no length, so the buffer must be large enough for its
    // furthest look-ahead.
    std::vector<uint8_t> sector(kSpacing, 0);
    test::Apply(sector, 0, c.sector);
    uint64_t size = 0;
    FileTypeSelection only{};
    only[c.type] = 1;
    EXPECT_EQ(MatchSignature(sector.data(), FileTypeMaskOf(only), &size), c.type) << c.what;
    FileTypeSelection allBut = AllFileTypes();
    allBut[c.type] = 0;
    // Not compared with kNoFileType, because another signature may take over: the TIFF case that
    // also passes the MTS test still matches as MTS once TIF is switched off.
    EXPECT_NE(MatchSignature(sector.data(), FileTypeMaskOf(allBut), &size), c.type) << c.what;
  }
  // Types offered without a signature never match, not even a zero sector.
  std::vector<uint8_t> zeros(kSpacing, 0);
  uint64_t size = 0;
  FileTypeSelection none{};
  // By their place in the name list of the next test: RM, RMVB, ASF, WMA, MPG, MDB and ISO.
  // Choosing only these must give an empty mask.
  for (uint32_t id : {6u, 8u, 9u, 10u, 11u, 18u, 21u}) none[id] = 1;
  EXPECT_EQ(FileTypeMaskOf(none), 0u);
  EXPECT_EQ(MatchSignature(zeros.data(), FileTypeMaskOf(AllFileTypes()), &size), kNoFileType);
}

TEST(CarveSignatures, TypeNamesAndIds) {
  // The position in this list is the type id, which also sets the order of matching: TIF (3) comes
  // before MTS (17), and MTS before DOCX (24). A type added without a name here leaves a null
  // entry and fails the comparison below.
  const char* expected[kFileTypeCount] = {"JPG", "PNG", "GIF", "TIF", "PSD", "BMP", "RM", "SWF", "RMVB", "ASF",
                                          "WMA", "MPG", "AVI", "MP4", "3GP", "WAV", "MOV", "MTS", "MDB", "XML",
                                          "RTF", "ISO", "PDF", "DOC-XLS-PPT", "DOCX-XLSX-PPTX", "RAR", "ZIP", "CHM",
                                          "LNK"};
  int withSignature = 0;
  for (uint32_t id = 0; id < kFileTypeCount; ++id) {
    EXPECT_STREQ(FileTypeName(id), expected[id]);
    withSignature += FileTypeHasSignature(id) ? 1 : 0;
  }
  // 29 types less the 7 without a signature that the test above lists; both places change
  // together.
  EXPECT_EQ(withSignature, 22);
  // The first id past the table must give null, not a read beyond its end.
  EXPECT_EQ(FileTypeName(kFileTypeCount), nullptr);
}

}  // namespace
}  // namespace tessaly

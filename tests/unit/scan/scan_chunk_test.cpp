// ScanChunk on built sectors: FAT table kinds, runs of directory sectors,
// MFT record runs, and hostile bytes.
#include <gtest/gtest.h>

#include <random>

#include "engine/scan/quick_scan.h"
#include "engine/scan/scan.h"
#include "fixtures/fat_image_builder.h"
#include "fixtures/ntfs_record_builder.h"
#include "fixtures/scan_fixture.h"

namespace tessaly {
namespace {

constexpr uint64_t kBase = 0x40000000;  // where the built buffers pretend to lie

struct Chunk {
  DeviceInfo device;
  std::vector<uint8_t> bytes;
  explicit Chunk(size_t length) : bytes(length + kScanMarginSectors * 512) { device.sectorSize = 512; }
  void Put(size_t at, const std::vector<uint8_t>& data) { std::copy(data.begin(), data.end(), bytes.begin() + at); }
  const ScanResult& Scan(ScanOptions options = kDefaultScanOptions) {
    ScanContext context{nullptr, nullptr, &device, nullptr};
    ScanChunk(context, options, bytes.data(), bytes.size(), static_cast<uint32_t>(bytes.size()) - kScanMarginSectors * 512,
              kBase);
    return device.scanResult;
  }
};

TEST(ScanChunkTest, FatTableStartsAreKindedByTheirFirstEntries) {
  struct Case {
    std::vector<uint32_t> words;
    std::vector<uint8_t> kinds;
  };
  const Case cases[] = {
      {{0x0FFFFFF8, 0x0FFFFFFF}, {FatTable32}},
      {{0x0FFFFFF8, 0xFFFFFFFF}, {FatTable32}},
      {{0x0FFFFFF0, 0xFFFFFFFF}, {FatTable32}},
      {{0xFFFFFFF8, 0xFFFFFFFF, 0, 0, 5, 6}, {FatTable32}},  // dwords 4 and 5 one apart: FAT32 only
      {{0xFFFFFFF8, 0xFFFFFFFF, 0, 0, 5, 5}, {FatTable16, FatTableExfat}},
      {{0xFFFFFFF8, 0x00040003}, {FatTable16}},
      {{0x7FFFFFF8, 0xFFFFFFFF}, {FatTable16}},
      // Not FAT32 or FAT16 starts, but their first three bytes are a FAT12
      // one: the media byte, then entries 0 and 1 ending chains.
      {{0x0FFFFFF8, 0x00000003}, {FatTable12}},
      {{0x0FFFFFF0, 0x0FFFFFFF}, {FatTable12}},
      {{0x00FFFFF0}, {FatTable12}},  // a floppy's table
      {{0x00FFF0F8}, {}},
      {{0x00FFFFF7}, {}},
  };
  for (const Case& c : cases) {
    Chunk chunk(512);
    std::vector<uint8_t> sector;
    for (uint32_t w : c.words) test::PutLe(sector, sector.size(), w, 4);
    chunk.Put(0, sector);
    const ScanResult& r = chunk.Scan();
    std::vector<uint8_t> kinds;
    for (const auto& [key, count] : r.fatTables) {
      EXPECT_EQ(key.first, kBase);
      EXPECT_EQ(count, 1u);
      kinds.push_back(key.second);
    }
    EXPECT_EQ(kinds, c.kinds) << std::hex << c.words[0] << " " << c.words[1];
    EXPECT_TRUE(r.fatDirRuns.empty() && r.exfatDirRuns.empty()) << "a FAT table start goes to no further test";
  }
}

std::vector<uint8_t> FatDirSector() {
  std::vector<uint8_t> s;
  for (const auto& e : test::LongNameEntries(u"a long name for a file.txt")) s.insert(s.end(), e.begin(), e.end());
  const auto shortEntry = test::ShortEntry("ALONGN~1TXT", 0x20, 7, 100);
  s.insert(s.end(), shortEntry.begin(), shortEntry.end());
  const auto folder = test::ShortEntry("FOLDER     ", 0x10, 9);
  s.insert(s.end(), folder.begin(), folder.end());
  s.resize(512);
  return s;
}

std::vector<uint8_t> ExfatDirSector() {
  std::vector<uint8_t> s(512);
  for (size_t i = 0; i < 4; ++i) s[i * 32] = std::vector<uint8_t>{0x85, 0xC0, 0xC1, 0x85}[i];
  return s;
}

// A run grows only from a run that starts one sector before, so three
// directory sectors in a row make a run of two and a run of one.
TEST(ScanChunkTest, ConsecutiveDirectorySectorsMergeInRunsOfAtMostTwo) {
  Chunk fat(2048);
  for (size_t i = 0; i < 3; ++i) fat.Put(512 + i * 512, FatDirSector());
  const ScanResult& r = fat.Scan();
  ASSERT_EQ(r.fatDirRuns.size(), 2u);
  EXPECT_EQ(r.fatDirRuns.at(kBase + 512).length, 1024u);
  EXPECT_EQ(r.fatDirRuns.at(kBase + 1536).length, 512u);

  Chunk exfat(2048);
  for (size_t i = 0; i < 3; ++i) exfat.Put(i * 512, ExfatDirSector());
  const ScanResult& e = exfat.Scan();
  ASSERT_EQ(e.exfatDirRuns.size(), 2u);
  EXPECT_EQ(e.exfatDirRuns.at(kBase), 1024u);
  EXPECT_EQ(e.exfatDirRuns.at(kBase + 1024), 512u);

  // A "." sector starts its own run, which the next sector extends.
  Chunk dots(1536);
  std::vector<uint8_t> dot;
  for (const auto& entry : test::DotEntries(12, 5)) dot.insert(dot.end(), entry.begin(), entry.end());
  dot.resize(512);
  dots.Put(0, FatDirSector());
  dots.Put(512, dot);
  dots.Put(1024, FatDirSector());
  const ScanResult& d = dots.Scan();
  ASSERT_EQ(d.fatDotDirs.size(), 1u);
  EXPECT_EQ(d.fatDotDirs.at(kBase + 512).cluster, 12u);
  EXPECT_EQ(d.fatDotDirs.at(kBase + 512).parentCluster, 5u);
  EXPECT_EQ(d.fatDotDirs.at(kBase + 512).length, 1024u);
  ASSERT_EQ(d.fatDirRuns.size(), 1u);
  EXPECT_EQ(d.fatDirRuns.at(kBase).length, 512u);
}

TEST(ScanChunkTest, DirectorySectorRulesRefuseBadEntries) {
  struct Case {
    size_t at;
    uint64_t value;
    int width;
    const char* what;
  };
  // Offsets inside FatDirSector(): long-name chain of 2 entries, then the
  // short entry at 64 and the folder at 96.
  for (const Case& c : {Case{64 + 0x16, 0xFFFF, 2, "modification time 31:63:62"},
                        Case{64 + 0x18, 0, 2, "no modification date"}, Case{96 + 0x0C, 0x40, 1, "case byte 0x40"},
                        Case{96 + 0x0B, 0x18, 1, "directory and label at once"},
                        Case{32, 0x05, 1, "long-name sequence out of order"},
                        Case{128, 0x41, 1, "an entry after the end marker"}}) {
    Chunk chunk(512);
    std::vector<uint8_t> sector = FatDirSector();
    test::PutLe(sector, c.at, c.value, c.width);
    chunk.Put(0, sector);
    EXPECT_TRUE(chunk.Scan(ScanFat).fatDirRuns.empty()) << c.what;
  }
}

std::vector<uint8_t> DataRecord(uint32_t number, uint32_t size, uint8_t runStart, bool oldLayout = false) {
  // One run of 16 clusters at cluster runStart.
  return test::MftRecordBuilder(number, 1, size, oldLayout)
      .StandardInformation(0, 0, 0)
      .FileName(5, u"f.bin", 1)
      .NonResidentData({0x11, 0x10, runStart, 0x00}, 0, 16 * 4096)
      .Finish();
}

// A 4096-byte record moves the scan 4096 bytes on: a sector inside it that
// looks like a FAT table start is never tested, and the next record with
// the next number joins the same run.
TEST(ScanChunkTest, LargeRecordsAdvanceByTheirSizeAndJoinOneRun) {
  Chunk chunk(3 * 4096);
  std::vector<uint8_t> first = DataRecord(7, 4096, 0x20);
  test::PutLe(first, 2048, 0x0FFFFFF8, 4);
  test::PutLe(first, 2052, 0x0FFFFFFF, 4);
  chunk.Put(0, first);
  chunk.Put(4096, DataRecord(8, 4096, 0x60));
  chunk.Put(8192, DataRecord(12, 4096, 0x10));
  const ScanResult& r = chunk.Scan();
  EXPECT_TRUE(r.fatTables.empty());
  ASSERT_EQ(r.mftRuns.size(), 2u);
  const MftRun& run = r.mftRuns.at(kBase);
  EXPECT_EQ(run.firstRecord, 7u);
  EXPECT_EQ(run.recordSize, 4096u);
  EXPECT_EQ(run.length, 8192u);
  EXPECT_EQ(run.maxClusterEnd, 0x60u + 16);
  EXPECT_EQ(r.mftRuns.at(kBase + 8192).firstRecord, 12u) << "a gap in the numbers starts a new run";
}

TEST(ScanChunkTest, UnnumberedRecordsMergeOnlyWithTheirKind) {
  Chunk chunk(4 * 1024);
  chunk.Put(0, DataRecord(0, 1024, 0x20, true));
  chunk.Put(1024, DataRecord(0, 1024, 0x30, true));
  chunk.Put(2048, DataRecord(2, 1024, 0x40));
  chunk.Put(3072, DataRecord(0, 1024, 0x50, true));
  const ScanResult& r = chunk.Scan();
  ASSERT_EQ(r.mftRuns.size(), 3u);
  EXPECT_EQ(r.mftRuns.at(kBase).firstRecord, 0xFFFFFFFFu);
  EXPECT_EQ(r.mftRuns.at(kBase).length, 2048u);
  EXPECT_EQ(r.mftRuns.at(kBase + 2048).firstRecord, 2u);
  EXPECT_EQ(r.mftRuns.at(kBase + 3072).firstRecord, 0xFFFFFFFFu);
}

std::vector<uint8_t> BootLike(std::mt19937& rng, int kind) {
  std::vector<uint8_t> s(512);
  for (auto& b : s) b = static_cast<uint8_t>(rng());
  test::PutLe(s, 0x1FE, 0xAA55, 2);
  switch (kind) {
    case 0:  // NTFS with whatever sizes
      test::PutText(s, 3, "NTFS");
      test::PutLe(s, 0x0B, 512, 2);
      s[0x10] = 0;
      test::PutLe(s, 0x11, 0, 2);
      test::PutLe(s, 0x16, 0, 2);
      break;
    case 1:  // exFAT with whatever shifts
      test::PutText(s, 3, "EXFAT");
      std::fill(s.begin() + 0x0B, s.begin() + 0x40, 0);
      break;
    case 2:  // FAT32 with whatever sizes
      test::PutText(s, 0x52, "FAT32");
      test::PutLe(s, 0x0B, 512, 2);
      s[0x10] = 2;
      test::PutLe(s, 0x11, 0, 4);
      test::PutLe(s, 0x16, 0, 2);
      test::PutLe(s, 0x20, 0xFFFFFFFF, 4);
      break;
    default:  // FAT16
      test::PutText(s, 0x36, "FAT16");
      test::PutLe(s, 0x0B, 512, 2);
      test::PutLe(s, 0x11, 512, 2);
      break;
  }
  return s;
}

// Random sectors dressed with every signature the scans look for, at random
// sizes and offsets: both scans finish, read nothing outside their buffers
// (the sanitizer build checks) and allocate nothing by these fields.
TEST(ScanChunkTest, HostileSectorsAreHarmless) {
  std::mt19937 rng(20240315);
  test::TempDir dir;
  const std::string path = dir.File("hostile.img");
  std::vector<uint8_t> image(4 * kScanChunkBytes + 3 * 512);
  for (auto& b : image) b = static_cast<uint8_t>(rng());
  for (size_t at = 0; at + 512 <= image.size(); at += 512) {
    const unsigned pick = rng() % 8;
    if (pick < 4) {
      const auto s = BootLike(rng, static_cast<int>(pick));
      std::copy(s.begin(), s.end(), image.begin() + at);
    } else if (pick == 4) {
      test::PutText(image, at, "FILE");
      test::PutLe(image, at + 4, rng() % 2 ? 0x30 : 0x2A, 1);
      test::PutLe(image, at + 0x1C, (rng() % 0x400000) * 512 + 1024, 4);
      const uint16_t usn = static_cast<uint16_t>(rng());
      test::PutLe(image, at + image[at + 4], usn, 2);
      test::PutLe(image, at + 0x1FE, usn, 2);
      if (at + 0x400 <= image.size()) test::PutLe(image, at + 0x3FE, usn, 2);
      test::PutLe(image, at + 0x16, rng() % 4, 2);
    } else if (pick == 5) {
      test::PutText(image, at, "INDX");
    }
  }
  ASSERT_TRUE(test::WriteFileBytes(path, image));
  DeviceInfo device = test::ImageDevice(path);
  ScanContext context{nullptr, nullptr, &device, nullptr};
  ASSERT_TRUE(ScanDevice(context, "", 0, device.sizeBytes, kDefaultScanOptions));
  EXPECT_FALSE(device.scanResult.bootSectors.empty());
  ASSERT_TRUE(QuickScan(context));
}

// A FAT32 boot sector confirmed through its backup offset whose volume is
// smaller than that offset points its follow-up window back at itself.
TEST(ScanChunkTest, QuickScanFollowsACyclingBootSectorOnce) {
  test::TempDir dir;
  const std::string path = dir.File("cycle.img");
  std::vector<uint8_t> image(4 * 1024 * 1024);
  const size_t s = 64 * 512;
  std::vector<uint8_t> boot(512);
  boot[0] = 0xEB;
  test::PutLe(boot, 0x0B, 512, 2);
  boot[0x0D] = 1;
  test::PutLe(boot, 0x0E, 1, 2);  // reserved
  boot[0x10] = 2;
  test::PutLe(boot, 0x20, 4, 4);  // total sectors: 1 + 2 x 1 < 4
  test::PutLe(boot, 0x24, 1, 4);  // FAT size
  test::PutLe(boot, 0x2C, 2, 4);
  test::PutLe(boot, 0x32, 8, 2);  // backup boot sector offset in sectors
  test::PutText(boot, 0x52, "FAT32");
  test::PutLe(boot, 0x1FE, 0xAA55, 2);
  std::copy(boot.begin(), boot.end(), image.begin() + s);
  // No FAT behind the boot sector; one behind where the backup offset says
  // the volume starts.
  test::PutLe(image, s - 8 * 512 + 512, 0x0FFFFFF8, 4);
  test::PutLe(image, s - 8 * 512 + 516, 0x0FFFFFFF, 4);
  ASSERT_TRUE(test::WriteFileBytes(path, image));
  DeviceInfo device = test::ImageDevice(path);
  ScanContext context{nullptr, nullptr, &device, nullptr};
  ASSERT_TRUE(QuickScan(context));
  ASSERT_EQ(device.partitions.size(), 1u);
  EXPECT_EQ(device.partitions.front().fsName, "FAT32");
  EXPECT_EQ(device.partitions.front().startOffset, s - 8 * 512);
  EXPECT_EQ(device.partitions.front().sizeBytes, 4u * 512);
}

}  // namespace
}  // namespace tessaly

// Rebuilding FAT32 and FAT16 partitions from scan hits on volumes made by
// mkfs.fat and filled with mtools: from boot sectors (main or backup), from
// "." directories alone, with the FAT found before the data area, and with
// FAT copies that differ.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scan/assemble.h"
#include "engine/text/size_text.h"
#include "fixtures/fat_image_builder.h"
#include "fixtures/save_fixture.h"
#include "fixtures/scan_hits.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

constexpr uint64_t kStart = 1024 * 1024;

// One disk per suite: a 36 MiB FAT32 volume of 512-byte clusters at 1 MiB
// behind an MBR, holding ROOT.TXT, DIR1/A.TXT, DIR1/SUB/B.TXT, DIR2/C.TXT.
class AssembleFat32Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::HaveTool("mkfs.fat") || !test::HaveTool("mcopy") || !test::HaveTool("sfdisk")) return;
    dir_ = std::make_unique<test::TempDir>();
    const std::string script =
        "set -e; cd '" + dir_->path() + "'; export MTOOLS_SKIP_CHECK=1; truncate -s 40M disk.img;"
        " printf 'start=2048, size=73728, type=c\\n' | sfdisk -q disk.img;"
        " mkfs.fat -F 32 -s 1 -S 512 --offset 2048 disk.img 36864 >/dev/null 2>&1;"
        " mmd -i disk.img@@1M ::/DIR1 ::/DIR1/SUB ::/DIR2;"
        " printf root > r; printf alpha > a; printf beta > b; printf gamma > c;"
        " mcopy -i disk.img@@1M r ::/ROOT.TXT; mcopy -i disk.img@@1M a ::/DIR1/A.TXT;"
        " mcopy -i disk.img@@1M b ::/DIR1/SUB/B.TXT; mcopy -i disk.img@@1M c ::/DIR2/C.TXT";
    std::string out;
    if (test::Run(script, &out) != 0) {
      failure_ = out;
      return;
    }
    original_ = test::ReadFileBytes(dir_->File("disk.img"));
    table_ = test::FatPartitionOf(dir_->File("disk.img"), kStart);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "mkfs.fat, mtools or sfdisk missing";
    ASSERT_TRUE(failure_.empty()) << failure_;
    ASSERT_EQ(table_.fsName, "FAT32");
    ASSERT_EQ(table_.clusterSize, 512u);
    image_ = original_;
  }

  uint64_t Fat1() const { return table_.firstTableOffset; }
  uint64_t Fat2() const { return table_.secondTableOffset; }
  uint64_t Backup() const { return kStart + 6 * 512; }

  // The hits a scan of the whole disk would record.
  DeviceInfo ScannedDevice(bool fatHits = true) {
    EXPECT_TRUE(test::WriteFileBytes(dir_->File("work.img"), image_));
    DeviceInfo device = test::ImageDevice(dir_->File("work.img"));
    ScanResult& scan = device.scanResult;
    test::RecordBootSector(scan, image_, kStart);
    test::RecordBootSector(scan, image_, Backup());
    if (fatHits) {
      EXPECT_EQ(test::RecordFatTable(scan, image_, Fat1()), 1);
      EXPECT_EQ(test::RecordFatTable(scan, image_, Fat2()), 1);
    }
    EXPECT_EQ(test::RecordDotDirectories(scan, image_, table_.clusterBase, image_.size()), 3u);
    // The root directory's sector holds no "." entry; the scan records it as
    // a plain directory sector.
    scan.fatDirRuns[table_.clusterBase + 2 * 512] = FatDirRun{0, 0, 512};
    return device;
  }
  void Zero(uint64_t offset) { std::fill_n(image_.begin() + static_cast<long>(offset), 512, 0); }
  // Makes the two FAT copies differ in one entry past the table start.
  void DamageSecondFat() { image_[Fat2() + 40] ^= 0x5A; }

  static void ExpectFiles(DeviceInfo& device, PartitionInfo& p) {
    const auto paths = test::MountedPaths(device, p);
    for (const char* name : {"ROOT.TXT", "A.TXT", "B.TXT", "C.TXT"}) EXPECT_TRUE(test::Lists(paths, name)) << name;
  }

  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::string failure_;
  static inline std::vector<uint8_t> original_;
  static inline PartitionInfo table_;
  std::vector<uint8_t> image_;
  test::MessageRecorder log_;
};

TEST_F(AssembleFat32Test, BootSectorOrItsBackupGivesTheVolumeOnce) {
  for (const bool zeroPrimary : {false, true}) {
    SCOPED_TRACE(zeroPrimary ? "main boot sector zeroed" : "both boot sectors");
    image_ = original_;
    if (zeroPrimary) Zero(kStart);
    DeviceInfo device = ScannedDevice();
    log_.logs.clear();
    ASSERT_TRUE(test::Assemble(device, &log_));
    // The directories, the backup boot sector and the equal second FAT copy
    // all point to the same volume: it is listed once.
    ASSERT_EQ(device.partitions.size(), 1u);
    PartitionInfo& p = device.partitions.front();
    EXPECT_EQ(p.name, "Partition0");
    EXPECT_EQ(p.fsName, "FAT32");
    EXPECT_EQ(p.origin, OriginBootSector);
    EXPECT_EQ(p.startOffset, kStart);
    EXPECT_EQ(p.sizeBytes, table_.sizeBytes);
    EXPECT_EQ(p.recordSize, table_.recordSize);
    EXPECT_EQ(p.clusterSize, 512u);
    EXPECT_EQ(p.auxValue, 2u);
    EXPECT_EQ(p.bytesPerSector, 512u);
    EXPECT_EQ(p.rootLocation, 2u);
    EXPECT_EQ(p.clusterBase, table_.clusterBase);
    EXPECT_EQ(p.firstTableOffset, Fat1());
    EXPECT_EQ(p.secondTableOffset, kTableOffsetUnset);
    ASSERT_EQ(log_.logs.size(), 1u);
    EXPECT_EQ(log_.logs[0].message, "扫描分区: 1.0 MB 36.0 MB");
    ExpectFiles(device, p);
  }
}

// Both boot sectors gone: three "." directories on one cluster grid make an
// origin-4 volume; the FAT table starts before its data area then make it
// an origin-2 volume with both copies.
TEST_F(AssembleFat32Test, DirectoriesRebuildTheVolumeAndItsFatIsFound) {
  Zero(kStart);
  Zero(Backup());
  DeviceInfo device = ScannedDevice();
  ASSERT_TRUE(test::Assemble(device, &log_));
  ASSERT_EQ(device.partitions.size(), 1u);
  PartitionInfo& p = device.partitions.front();
  EXPECT_EQ(p.name, "Partition0");
  EXPECT_EQ(p.fsName, "FAT32");
  EXPECT_EQ(p.origin, OriginNoBootSector);
  EXPECT_EQ(p.clusterSize, 512u);
  EXPECT_EQ(p.bytesPerSector, 512u);
  EXPECT_EQ(p.clusterBase, table_.clusterBase);
  EXPECT_EQ(p.startOffset, Fat1());
  EXPECT_EQ(p.firstTableOffset, Fat1());
  EXPECT_EQ(p.secondTableOffset, Fat2());
  EXPECT_EQ(p.recordSize, table_.recordSize);
  EXPECT_EQ(p.auxValue, 2u);
  EXPECT_EQ(p.sizeBytes, device.sizeBytes - table_.clusterBase);
  EXPECT_EQ(p.rootLocation, 0u);
  ASSERT_EQ(log_.logs.size(), 1u);
  EXPECT_EQ(log_.logs[0].message,
            "扫描分区: " + SizeText(table_.clusterBase) + " " + SizeText(device.sizeBytes - table_.clusterBase));
  ExpectFiles(device, p);

  // Assembling the same hits again lists nothing new.
  ASSERT_TRUE(test::Assemble(device, &log_));
  EXPECT_EQ(device.partitions.size(), 1u);
}

TEST_F(AssembleFat32Test, DirectoriesWithoutAnyFatGiveAnOrigin4Volume) {
  Zero(kStart);
  Zero(Backup());
  DeviceInfo device = ScannedDevice(/*fatHits=*/false);
  ASSERT_TRUE(test::Assemble(device, &log_));
  ASSERT_EQ(device.partitions.size(), 1u);
  PartitionInfo& p = device.partitions.front();
  EXPECT_EQ(p.fsName, "FAT32");
  EXPECT_EQ(p.origin, OriginFatDirs);
  EXPECT_EQ(p.startOffset, table_.clusterBase);
  EXPECT_EQ(p.clusterBase, table_.clusterBase);
  EXPECT_EQ(p.recordSize, 0u);
  EXPECT_EQ(p.auxValue, 0u);
  EXPECT_EQ(p.firstTableOffset, kTableOffsetUnset);
  EXPECT_EQ(p.secondTableOffset, kTableOffsetUnset);
  // Without a FAT each found directory's first cluster is read.
  ExpectFiles(device, p);
}

// Two FAT copies that differ make one volume per copy; the one read through
// the second copy has auxValue 1.
TEST_F(AssembleFat32Test, DifferentFatCopiesGiveOneVolumePerCopy) {
  DamageSecondFat();
  {
    SCOPED_TRACE("from the boot sector");
    DeviceInfo device = ScannedDevice();
    ASSERT_TRUE(test::Assemble(device, &log_));
    ASSERT_EQ(device.partitions.size(), 2u);
    const PartitionInfo& first = device.partitions.front();
    const PartitionInfo& second = device.partitions.back();
    EXPECT_EQ(first.firstTableOffset, Fat1());
    EXPECT_EQ(first.auxValue, 2u);
    EXPECT_EQ(second.name, "Partition1");
    EXPECT_EQ(second.origin, OriginBootSector);
    EXPECT_EQ(second.firstTableOffset, Fat2());
    EXPECT_EQ(second.auxValue, 1u);
    EXPECT_EQ(second.clusterBase, table_.clusterBase);
    EXPECT_EQ(second.startOffset, kStart);
    ExpectFiles(device, device.partitions.back());
  }
  {
    SCOPED_TRACE("from directories");
    Zero(kStart);
    Zero(Backup());
    DeviceInfo device = ScannedDevice();
    ASSERT_TRUE(test::Assemble(device, &log_));
    ASSERT_EQ(device.partitions.size(), 2u);
    const PartitionInfo& rebuilt = device.partitions.front();
    const PartitionInfo& copy = device.partitions.back();
    EXPECT_EQ(copy.name, "Partition1");
    EXPECT_EQ(copy.firstTableOffset, Fat1());
    EXPECT_EQ(copy.startOffset, Fat1());
    EXPECT_EQ(copy.auxValue, 1u);
    EXPECT_EQ(copy.origin, OriginNoBootSector);
    EXPECT_EQ(rebuilt.name, "Partition2");
    EXPECT_EQ(rebuilt.firstTableOffset, Fat2());
    EXPECT_EQ(rebuilt.startOffset, Fat2());
    EXPECT_EQ(rebuilt.auxValue, 1u);
    EXPECT_EQ(rebuilt.secondTableOffset, kTableOffsetUnset);
    EXPECT_EQ(copy.clusterBase, rebuilt.clusterBase);
    EXPECT_EQ(copy.recordSize, table_.recordSize);
    EXPECT_EQ(rebuilt.recordSize, table_.recordSize);
  }
}

TEST(AssembleFat16, BootSectorAndItsFatGiveTheVolume) {
  if (!test::HaveTool("mkfs.fat") || !test::HaveTool("mcopy")) GTEST_SKIP() << "mkfs.fat or mtools missing";
  test::TempDir dir;
  ASSERT_EQ(test::Run("cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 && mkfs.fat -F 16 -C img 16384 >/dev/null"
                      " && printf abc > a.txt && mmd -i img ::/SUB && mcopy -i img a.txt ::/SUB/A.TXT"),
            0);
  const std::vector<uint8_t> image = test::ReadFileBytes(dir.File("img"));
  const PartitionInfo table = test::FatPartitionOf(dir.File("img"));
  ASSERT_EQ(table.fsName, "FAT16");
  DeviceInfo device = test::ImageDevice(dir.File("img"));
  ASSERT_TRUE(test::RecordBootSector(device.scanResult, image, 0));
  // F8 FF FF FF FF FF FF FF: recorded as a FAT16 and an exFAT table start.
  ASSERT_EQ(test::RecordFatTable(device.scanResult, image, table.firstTableOffset), 2);
  ASSERT_EQ(test::RecordFatTable(device.scanResult, image, table.secondTableOffset), 2);
  const uint64_t root = table.firstTableOffset + 2ull * table.recordSize;
  device.scanResult.fatDirRuns[root] = FatDirRun{0, 0, 512};
  test::MessageRecorder log;
  ASSERT_TRUE(test::Assemble(device, &log));
  ASSERT_EQ(device.partitions.size(), 1u);
  PartitionInfo& p = device.partitions.front();
  EXPECT_EQ(p.fsName, "FAT16");
  EXPECT_EQ(p.origin, OriginBootSector);
  EXPECT_EQ(p.startOffset, 0u);
  EXPECT_EQ(p.sizeBytes, table.sizeBytes);
  EXPECT_EQ(p.clusterBase, table.clusterBase);
  EXPECT_EQ(p.firstTableOffset, table.firstTableOffset);
  EXPECT_EQ(p.recordSize, table.recordSize);
  EXPECT_EQ(p.auxValue, 2u);
  EXPECT_EQ(p.rootLocation, 16384u);
  EXPECT_EQ(p.clusterSize, table.clusterSize);
  const auto paths = test::MountedPaths(device, p);
  EXPECT_TRUE(test::Lists(paths, "A.TXT")) << paths.size();
}

}  // namespace
}  // namespace tessaly

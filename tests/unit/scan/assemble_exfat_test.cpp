// Rebuilding an exFAT partition from its backup boot region, on a volume
// made by mkfs.exfat and filled through exfat-fuse.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scan/assemble.h"
#include "fixtures/exfat_fixture.h"
#include "fixtures/save_fixture.h"
#include "fixtures/scan_hits.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

// Formats and fills one small volume per suite, embeds it in a partitioned disk image, and keeps
// the intact bytes and the partition read from them as the reference. Each test gets a fresh
// damaged copy with its scan hits from DamagedDevice, runs the assembly on it, and compares the
// rebuilt partition with that reference.
constexpr uint64_t kStart = 1024 * 1024;

class AssembleExfatTest : public ::testing::Test {
 protected:
  // Returning before dir_ is set makes SetUp skip the tests; once dir_ exists, an error goes into
  // failure_ and makes them fail instead.
  static void SetUpTestSuite() {
    if (!test::IsRoot() || !test::HaveTool("mkfs.exfat") || !test::HaveTool("mount.exfat-fuse") ||
        !test::HaveTool("sfdisk") || test::Run("test -c /dev/fuse") != 0)
      return;
    dir_ = std::make_unique<test::TempDir>();
    const std::string volume = dir_->File("vol.img");
    std::string out;
    if (test::Run("truncate -s 8M " + volume + " && mkfs.exfat -c 4096 " + volume, &out) != 0) {
      failure_ = out;
      return;
    }
    {
      test::ExfatFuseMount mount(volume, dir_->File("mnt"));
      if (!mount.ok()) {
        failure_ = mount.error();
        return;
      }
      if (test::Run("cd '" + dir_->File("mnt") + "' && mkdir docs && printf alpha > docs/a.txt && printf beta > b.txt",
                    &out) != 0)
        failure_ = out;
      // The unmount has to come before dd copies vol.img below, so that the files written through
      // the mount are in the image. The message is appended to keep an earlier error visible.
      if (!mount.Unmount()) failure_ += " unmount failed";
      if (!failure_.empty()) return;
    }
    const std::string disk = dir_->File("disk.img");
    // Sector 2048 * 512 bytes is 1 MiB, which is both kStart and where dd writes (bs=1M seek=1);
    // 16384 sectors are the 8 MiB of the volume. Without conv=notrunc dd would leave a 9 MiB disk
    // instead of 12 MiB.
    if (test::Run("cd '" + dir_->path() + "' && truncate -s 12M disk.img && printf 'start=2048, size=16384, type=7\\n'"
                  " | sfdisk -q disk.img && dd if=vol.img of=disk.img bs=1M seek=1 conv=notrunc status=none",
                  &out) != 0) {
      failure_ = out;
      return;
    }
    original_ = test::ReadFileBytes(disk);
    table_ = test::ExfatPartitionFromImage(disk, kStart);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "needs root, mkfs.exfat, exfat-fuse, /dev/fuse and sfdisk";
    ASSERT_TRUE(failure_.empty()) << failure_;
    ASSERT_EQ(table_.fsName, "EXFAT");
    // DamagedDevice looks for the backup boot sector at 12 * 512 bytes, which is right only for
    // 512-byte sectors.
    ASSERT_EQ(table_.bytesPerSector, 512u);
  }

  // The main boot sector zeroed; the scan found the backup boot sector and
  // the FAT's first sector.
  DeviceInfo DamagedDevice() {
    // Damage goes into a copy, since original_ is shared by the whole suite.
    std::vector<uint8_t> image = original_;
    std::fill_n(image.begin() + static_cast<long>(kStart), 512, 0);
    EXPECT_TRUE(test::WriteFileBytes(dir_->File("work.img"), image));
    DeviceInfo device = test::ImageDevice(dir_->File("work.img"));
    // The wiped sector must give no hit, so that the backup, 12 sectors further on, is the only
    // boot sector the assembly can use.
    EXPECT_FALSE(test::RecordBootSector(device.scanResult, image, kStart));
    EXPECT_TRUE(test::RecordBootSector(device.scanResult, image, kStart + 12 * 512));
    EXPECT_GE(test::RecordFatTable(device.scanResult, image, table_.firstTableOffset), 1);
    return device;
  }

  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::string failure_;
  static inline std::vector<uint8_t> original_;
  static inline PartitionInfo table_;
  test::MessageRecorder log_;
};

TEST_F(AssembleExfatTest, BackupBootRegionRebuildsTheVolumeWhichMountsWithItsFiles) {
  DeviceInfo device = DamagedDevice();
  ASSERT_TRUE(test::Assemble(device, &log_));
  ASSERT_EQ(device.partitions.size(), 1u);
  PartitionInfo& p = device.partitions.front();
  EXPECT_EQ(p.name, "Partition0");
  EXPECT_EQ(p.devicePath, device.path);
  EXPECT_EQ(p.fsName, "EXFAT");
  EXPECT_EQ(p.origin, OriginBootSector);
  EXPECT_EQ(p.startOffset, kStart);
  EXPECT_EQ(p.sizeBytes, table_.sizeBytes);
  EXPECT_EQ(p.recordSize, table_.recordSize);
  EXPECT_EQ(p.clusterSize, 4096u);
  EXPECT_EQ(p.auxValue, 1u);
  EXPECT_EQ(p.bytesPerSector, 512u);
  EXPECT_EQ(p.rootLocation, table_.rootLocation);
  EXPECT_EQ(p.clusterBase, table_.clusterBase);
  EXPECT_EQ(p.firstTableOffset, table_.firstTableOffset);
  EXPECT_EQ(p.secondTableOffset, kTableOffsetUnset);
  // Checked before the second Assemble below, which writes to the same log.
  ASSERT_EQ(log_.logs.size(), 1u);
  EXPECT_EQ(log_.logs[0].message, "扫描分区: 1.0 MB 8.0 MB");

  const auto paths = test::MountedPaths(device, p);
  EXPECT_TRUE(paths.count("Root/docs/a.txt")) << paths.size();
  EXPECT_TRUE(paths.count("Root/b.txt"));

  // Assembling again with the partition already listed must not add it twice.
  ASSERT_TRUE(test::Assemble(device, &log_));
  EXPECT_EQ(device.partitions.size(), 1u);
}

// An exFAT FAT whose entries 4 and 5 are consecutive is recorded as a FAT32
// table start only; it confirms the exFAT boot sector all the same.
TEST_F(AssembleExfatTest, FatRecordedAsExfatOrAsFat32TableStartConfirmsTheBootSector) {
  struct Case {
    const char* what;
    std::vector<uint8_t> kinds;
    size_t expected;
  } cases[] = {
      {"exFAT table start", {FatTableExfat}, 1},
      {"FAT32 table start only", {FatTable32}, 1},
      {"FAT16 table start only", {FatTable16}, 0},
      {"no table start", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceInfo device = DamagedDevice();
    // Drops the table hits DamagedDevice recorded, so that only the kinds of this case can confirm
    // the boot sector hit, which stays.
    device.scanResult.fatTables.clear();
    for (uint8_t kind : c.kinds) device.scanResult.fatTables[{table_.firstTableOffset, kind}] = 1;
    ASSERT_TRUE(test::Assemble(device, &log_));
    ASSERT_EQ(device.partitions.size(), c.expected);
    if (c.expected == 1) {
      EXPECT_EQ(device.partitions.front().firstTableOffset, table_.firstTableOffset);
    }
  }
}

}  // namespace
}  // namespace tessaly

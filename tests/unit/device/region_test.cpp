// Regions: the dialog's units and its range rule, and regions made over
// real volumes and over nothing recognisable.
#include <gtest/gtest.h>

#include "engine/device/device_facts.h"
#include "engine/device/region.h"
#include "fixtures/recording_sink.h"
#include "fixtures/test_support.h"
#include "fixtures/test_volume.h"

namespace tessaly {
namespace {

TEST(RegionTest, UnitsConvertToBytesAndTheRangeMustEndBeforeTheLastByte) {
  struct Case {
    uint64_t value;
    int unit;
    uint32_t sectorSize;
    bool fits;
    // Checked only when fits is true; the 0 in the failing rows is a filler.
    uint64_t bytes;
  };
  // Only the sector unit depends on sectorSize: 2048 sectors are 1 MiB at 512 bytes and 8 MiB at
  // 4096. The two failing rows are a product of 2^90, which 64 bits cannot hold, and a unit number
  // that is not accepted.
  const Case cases[] = {
      {7, RegionBytes, 512, true, 7},
      {3, RegionKB, 512, true, 3072},
      {2, RegionMB, 512, true, 2 << 20},
      {5, RegionGB, 512, true, uint64_t{5} << 30},
      {(uint64_t{1} << 32) + 2, RegionTB, 512, true, uint64_t{2} << 40},  // the low 32 bits count
      {2048, RegionSectors, 512, true, 1 << 20},
      {2048, RegionSectors, 4096, true, 8 << 20},
      {uint64_t{1} << 60, RegionGB, 512, false, 0},
      {1, 6, 512, false, 0},
  };
  for (const Case& c : cases) {
    uint64_t bytes = 0;
    EXPECT_EQ(RegionUnitBytes(c.value, c.unit, c.sectorSize, &bytes), c.fits) << c.value << " " << c.unit;
    // The name table is indexed only for units that convert, so the rejected unit 6 never reaches
    // it; the message above prints the plain number for that reason.
    if (c.fits) {
      EXPECT_EQ(bytes, c.bytes) << c.value << " " << kRegionUnitNames[c.unit];
    }
  }
  EXPECT_FALSE(RegionParametersValid(0, 0, 1000)) << "size 0";
  EXPECT_FALSE(RegionParametersValid(500, 500, 1000)) << "reaching the last byte";
  // The sum wraps round to 1, which a bare comparison with 1000 would let through.
  EXPECT_FALSE(RegionParametersValid(UINT64_MAX, 2, 1000)) << "wrapping";
  // 500 + 499 = 999 is the largest end accepted for a size of 1000; one byte more is refused
  // above.
  EXPECT_TRUE(RegionParametersValid(500, 499, 1000));
}

TEST(RegionTest, RegionsAreRecognisedNamedAndAlwaysAppended) {
  for (test::TestFs fs : {test::TestFs::Fat32, test::TestFs::Ntfs}) {
    const test::TestDisk& disk = test::TestDiskOf(fs);
    // A skip leaves the whole test, so the missing-device checks after the loop do not run either.
    if (!disk.error.empty()) GTEST_SKIP() << disk.error;
    DeviceInfo device = test::ImageDevice(disk.image);
    device.sectorSize = 512;
    device.displayName = "disk";
    device.partitions.emplace_back();  // one partition before: the region is number 2
    test::RecordingSink log;
    const uint64_t size = disk.partitionSize - 4096;  // not the volume's own size
    ASSERT_TRUE(CreateRegion(device, disk.partitionStart, size, &log));
    // Starting one sector into the volume misses its boot sector, so no file system is recognised.
    // The range also overlaps the first region, and is still added.
    ASSERT_TRUE(CreateRegion(device, disk.partitionStart + 512, 1 << 20, &log));
    ASSERT_EQ(device.partitions.size(), 3u);
    const PartitionInfo& region = *std::next(device.partitions.begin());
    EXPECT_EQ(region.name, "Region2 On disk");
    EXPECT_EQ(region.label, "Region");
    EXPECT_EQ(region.fsName, test::TestFsName(fs));
    EXPECT_EQ(region.sizeBytes, size) << "the entered size stays";
    EXPECT_EQ(region.startOffset, disk.partitionStart);
    EXPECT_EQ(region.devicePath, disk.image);
    EXPECT_GT(region.firstTableOffset, disk.partitionStart) << "the MFT or FAT offset of the recogniser";
    const PartitionInfo& unknown = device.partitions.back();
    EXPECT_EQ(unknown.name, "Region3 On disk");
    EXPECT_EQ(unknown.fsName, "Unknown");
    EXPECT_EQ(unknown.firstTableOffset, 0u);
    EXPECT_TRUE(FactsOf(region).region && FactsOf(unknown).region);
    EXPECT_FALSE(FactsOf(device.partitions.front()).region) << "the partition before";
    EXPECT_TRUE(log.Messages().empty());
  }

  // A device that cannot be opened gives one error line with its display name, and its partition
  // list stays as it was.
  DeviceInfo missing = test::ImageDevice("/nonexistent/disk.img");
  missing.displayName = "gone";
  test::RecordingSink log;
  EXPECT_FALSE(CreateRegion(missing, 0, 512, &log));
  EXPECT_EQ(log.Lines(LogError), std::vector<std::string>{"打开/创建设备失败:gone"});
  EXPECT_TRUE(missing.partitions.empty());
}

}  // namespace
}  // namespace tessaly

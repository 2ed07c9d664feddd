// The assembly on hits no real volume would leave: absurd sizes and offsets,
// hand-made $MFT records whose runs place the volume outside the device,
// hits in numbers that a pairwise search could not finish, and table
// partitions of other file systems next to FAT table hits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fs/mount.h"
#include "engine/scan/assemble.h"
#include "fixtures/ntfs_record_builder.h"
#include "fixtures/save_fixture.h"
#include "fixtures/scan_hits.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

constexpr uint64_t kDeviceBytes = 1024 * 1024;

DeviceInfo ZeroDevice(const test::TempDir& dir) {
  EXPECT_TRUE(test::MakeSparseFile(dir.File("dev.img"), kDeviceBytes));
  return test::ImageDevice(dir.File("dev.img"));
}

TEST(AssembleBadInput, AbsurdHitsNeitherCrashNorGiveUnusablePartitions) {
  test::TempDir dir;
  DeviceInfo device = ZeroDevice(dir);
  ScanResult& scan = device.scanResult;
  constexpr uint64_t kMax = UINT64_MAX;
  constexpr uint32_t kMax32 = UINT32_MAX;
  scan.bootSectors[0] = BootSectorHit{BootNtfs, 0, 0, 0, 0, 0, kMax, kMax, kMax};
  scan.bootSectors[512] = BootSectorHit{BootFat32, kMax32, 0, kMax32, kMax32, kMax32, kMax, 0, kMax};
  scan.bootSectors[1024] = BootSectorHit{BootFat16, kMax32, kMax32, 255, kMax32, 16384, kMax, kMax - 100, 0};
  scan.bootSectors[1536] = BootSectorHit{BootExfat, kMax32, kMax32, 255, kMax32, 5, kMax, kMax, kMax};
  scan.bootSectors[2048] = BootSectorHit{BootExfat, 4096, 4096, 1, 0, 5, 0, 0, 0};
  scan.bootSectors[kMax - 511] = BootSectorHit{BootNtfs, 1024, 4096, 4096, 512, 0, 1, 10, 20};
  // Tables where those boot sectors point, with hit counts that would ask
  // for huge comparisons.
  for (uint64_t at : {uint64_t{512}, uint64_t{512} + kMax32, kMax - 100, kMax - 100 + 0, uint64_t{2048}})
    for (uint8_t kind : {FatTable32, FatTable16, FatTableExfat}) scan.fatTables[{at, kind}] = kMax32;
  scan.fatTables[{kMax, FatTable32}] = 1;
  scan.mftRuns[0] = MftRun{0, 0, kMax, 0, kMax};
  scan.mftRuns[4096] = MftRun{0, kMax32, kMax, kMax32, kMax};
  scan.mftRuns[kMax - 4096] = MftRun{0, 1024, 4096, 4096, kMax};  // cannot be read
  scan.mftRuns[8192] = MftRun{7, 1024, 2048, 4096, kMax};
  scan.indexBlocks[0] = 5;
  scan.indexBlocks[4096] = 6;
  scan.indexBlocks[kMax - 8] = 6;
  scan.dirRecords.emplace(5, DirRecordHit{8192, kMax});
  scan.dirRecords.emplace(6, DirRecordHit{8192, 0});
  scan.dirRecords.emplace(6, DirRecordHit{0, 1});
  scan.dirRecords.emplace(5, DirRecordHit{12345, 7});  // no such run
  scan.fatDotDirs[0] = FatDirRun{0, 0, 512};
  scan.fatDotDirs[512] = FatDirRun{kMax32, 0, kMax32};
  scan.fatDotDirs[kMax - 512] = FatDirRun{kMax32 - 1, 0, 512};
  scan.fatDotDirs[kMax] = FatDirRun{kMax32, 0, 512};

  test::MessageRecorder log;
  ASSERT_TRUE(test::Assemble(device, &log));
  for (PartitionInfo& p : device.partitions) {
    SCOPED_TRACE(p.name + " " + p.fsName);
    EXPECT_NE(p.origin, OriginTable);
    if (p.fsName == "NTFS") {
      EXPECT_NE(p.clusterSize, 0u);
      EXPECT_LT(p.startOffset, kDeviceBytes);
    }
    // Whatever was listed can be mounted without harm.
    MountContext context;
    context.device = &device;
    context.partition = &p;
    MountPartition(context);
  }
  // Every failed read was reported with its offset.
  for (const LogEntry& e : log.logs) {
    if (e.level != LogError) continue;
    EXPECT_EQ(e.source, "error");
    EXPECT_EQ(e.message.rfind("读取设备失败: " + device.displayName + ",", 0), 0u) << e.message;
  }
}

// Patches the last VCN of the record's first data attribute (the builder
// leaves it 0) before the record is protected.
std::vector<uint8_t> SystemRecord(uint32_t number, const std::u16string& name, const std::vector<uint8_t>& runs,
                                  uint64_t allocated, uint64_t lastVcn) {
  std::vector<uint8_t> r = test::MftRecordBuilder(number, 1).FileName(5, name, 3).NonResidentData(runs, 0, allocated).Finish();
  for (size_t at = r[0x14]; at + 8 <= r.size();) {
    const uint32_t type = r[at] | r[at + 1] << 8 | r[at + 2] << 16 | uint32_t{r[at + 3]} << 24;
    const uint32_t length = r[at + 4] | r[at + 5] << 8 | r[at + 6] << 16 | uint32_t{r[at + 7]} << 24;
    if (type == 0xFFFFFFFF || length == 0) break;
    if (type == 0x80) test::PutLe(r, at + 0x18, lastVcn, 8);
    at += length;
  }
  return r;
}

// An MFT run without a boot sector is listed only when its records 0 and 1
// name "$MFT" and "$MFTMirr", give one cluster size and two different first
// clusters, and place the volume's start on the device.
TEST(AssembleBadInput, MftRunsWhoseRecordsPlaceTheVolumeWrongGiveNothing) {
  constexpr uint64_t kVolume = 65536, kCluster = 4096;
  constexpr uint64_t kMft = kVolume + 4 * kCluster;
  struct Case {
    const char* what;
    std::vector<uint8_t> mftRuns;
    uint64_t mftAllocated;
    std::u16string mirrorName;
    std::vector<uint8_t> mirrorRuns;
    size_t expected;
  } cases[] = {
      {"a volume that fits", {0x11, 0x10, 0x04}, 16 * kCluster, u"$MFTMirr", {0x11, 0x01, 0x02}, 1},
      {"start before the device", {0x21, 0x10, 0xC8, 0x00}, 16 * kCluster, u"$MFTMirr", {0x11, 0x01, 0x02}, 0},
      {"start past the device end", {0x21, 0x10, 0x18, 0xFC}, 16 * kCluster, u"$MFTMirr", {0x11, 0x01, 0x02}, 0},
      {"allocated size below one cluster per VCN", {0x11, 0x10, 0x04}, 10, u"$MFTMirr", {0x11, 0x01, 0x02}, 0},
      {"record 1 is another file", {0x11, 0x10, 0x04}, 16 * kCluster, u"$Bogus", {0x11, 0x01, 0x02}, 0},
      {"both at one cluster", {0x11, 0x10, 0x04}, 16 * kCluster, u"$MFTMirr", {0x11, 0x01, 0x04}, 0},
      {"huge offset fields", {0x88, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}, 16 * kCluster, u"$MFTMirr",
       {0x11, 0x01, 0x02}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    std::vector<uint8_t> image(kDeviceBytes, 0);
    const auto mft = SystemRecord(0, u"$MFT", c.mftRuns, c.mftAllocated, 15);
    const auto mirror = SystemRecord(1, c.mirrorName, c.mirrorRuns, kCluster, 0);
    std::copy(mft.begin(), mft.end(), image.begin() + kMft);
    std::copy(mirror.begin(), mirror.end(), image.begin() + kMft + 1024);
    ASSERT_TRUE(test::WriteFileBytes(dir.File("dev.img"), image));
    DeviceInfo device = test::ImageDevice(dir.File("dev.img"));
    device.scanResult.mftRuns[kMft] = MftRun{0, 1024, 12 * 1024, 0, 0};
    test::MessageRecorder log;
    ASSERT_TRUE(test::Assemble(device, &log));
    ASSERT_EQ(device.partitions.size(), c.expected);
    if (c.expected == 0) continue;
    const PartitionInfo& p = device.partitions.front();
    EXPECT_EQ(p.startOffset, kVolume);
    EXPECT_EQ(p.sizeBytes, 20 * kCluster);
    EXPECT_EQ(p.clusterSize, kCluster);
    EXPECT_EQ(p.firstTableOffset, kMft);
    EXPECT_EQ(p.secondTableOffset, kMft);  // no run at the mirror's place
    EXPECT_EQ(p.origin, OriginNoBootSector);
  }
}

// Two hundred thousand directories on one cluster grid: one volume, found
// without trying every pair of them.
TEST(AssembleBadInput, ManyDirectoriesOnOneGridAreOneVolume) {
  test::TempDir dir;
  DeviceInfo device = ZeroDevice(dir);
  device.sizeBytes = uint64_t{1} << 40;  // as if a large disk
  constexpr uint64_t kBase = 1 << 20;
  for (uint32_t cluster = 2; cluster < 200002; ++cluster)
    device.scanResult.fatDotDirs[kBase + uint64_t{cluster} * 4096] = FatDirRun{cluster, 2, 512};
  test::MessageRecorder log;
  ASSERT_TRUE(test::Assemble(device, &log));
  ASSERT_EQ(device.partitions.size(), 1u);
  EXPECT_EQ(device.partitions.front().clusterSize, 4096u);
  EXPECT_EQ(device.partitions.front().clusterBase, kBase);
  EXPECT_EQ(device.partitions.front().origin, OriginFatDirs);
}

// Only partitions the assembly rebuilt without a FAT look for one: a table
// partition of another file system whose numbers happen to fit keeps its
// kind.
TEST(AssembleBadInput, TablePartitionsOfOtherFileSystemsAreNotTurnedIntoFat) {
  for (const uint8_t origin : {uint8_t{OriginTable}, uint8_t{OriginFatDirs}}) {
    SCOPED_TRACE(static_cast<int>(origin));
    test::TempDir dir;
    DeviceInfo device = ZeroDevice(dir);
    PartitionInfo p;
    p.fsName = origin == OriginTable ? "HFS" : "FAT32";
    p.origin = origin;
    p.clusterSize = 4096;
    p.clusterBase = 65536;
    device.partitions.push_back(p);
    device.scanResult.fatTables[{8192, FatTable32}] = 1;
    test::MessageRecorder log;
    ASSERT_TRUE(test::Assemble(device, &log));
    ASSERT_EQ(device.partitions.size(), 1u);
    const PartitionInfo& after = device.partitions.front();
    if (origin == OriginTable) {
      EXPECT_EQ(after.fsName, "HFS");
      EXPECT_EQ(after.firstTableOffset, kTableOffsetUnset);
    } else {
      EXPECT_EQ(after.fsName, "FAT32");
      EXPECT_EQ(after.origin, OriginNoBootSector);
      EXPECT_EQ(after.firstTableOffset, 8192u);
      EXPECT_EQ(after.startOffset, 8192u);
      EXPECT_EQ(after.recordSize, 65536u + 2 * 4096 - 8192);
      EXPECT_EQ(after.auxValue, 1u);
    }
  }
}

}  // namespace
}  // namespace tessaly

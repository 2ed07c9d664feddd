// Properties lists of device and partition rows, the MFT record count read
// for NTFS, and finding a partition by name or #N.
#include <gtest/gtest.h>

#include <map>

#include "engine/device/enumerate.h"
#include "engine/device/partition_lookup.h"
#include "engine/device/properties.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

// A name that occurs twice keeps its last value, and the map loses the list's order, so order has
// to be checked on the list itself. Looking up an absent name yields an empty string, which fails
// the comparison instead of crashing.
std::map<std::string, std::string> AsMap(const PropertyList& list) {
  std::map<std::string, std::string> m;
  for (const Property& p : list) m[p.name] = p.value;
  return m;
}

TEST(Properties, DeviceRowsInOrderWithTheirFormats) {
  DeviceInfo d;
  d.kind = ImageFile;
  d.path = d.displayName = "/tmp/disk.img";
  d.serialNumber = "vmdk";
  d.sectorSize = 512;
  // 50331648 bytes is 48 * 1048576, and divided by 512-byte sectors gives 98304, the two figures
  // in the size row.
  d.sizeBytes = 50331648;
  d.partitions.resize(3);
  PropertyList list = DevicePropertyList(d);
  std::vector<std::string> names;
  for (const Property& p : list) names.push_back(p.name);
  // The whole vector is compared, so an added, dropped or moved row fails here even if its value
  // is right.
  EXPECT_EQ(names, (std::vector<std::string>{"设备类型", "物理设备", "设备名称", "设备序列号", "扇区大小", "分区数目",
                                             "设备大小"}));
  auto m = AsMap(list);
  EXPECT_EQ(m["设备类型"], "镜像文件");
  EXPECT_EQ(m["扇区大小"], "512 Bytes");
  EXPECT_EQ(m["分区数目"], "3");
  EXPECT_EQ(m["设备大小"], "48.0 MB (98304 sectors)");

  d.kind = PhysicalDisk;
  EXPECT_EQ(AsMap(DevicePropertyList(d))["设备类型"], "硬盘");
  d.kind = VirtualRaid;
  d.sectorSize = 0;  // must not divide by zero
  EXPECT_EQ(AsMap(DevicePropertyList(d))["设备类型"], "Virtual Raid");
}

// One partition is described once and only its file system name changes between cases, so a
// differing row can only come from the choice made by that name.
TEST(Properties, MetadataRowsFollowTheFileSystem) {
  PartitionInfo p;
  p.name = "Partition0";
  p.bytesPerSector = 512;
  p.startOffset = 1048576;
  p.sizeBytes = 35651584;
  p.clusterSize = 512;
  p.recordSize = 274432;
  p.auxValue = 2;
  p.rootLocation = 4096;
  // The numbers fit a FAT volume: the table offset 1064960 plus two tables of 274432 ends at
  // 1613824, and two 512-byte clusters before that is 1612800, since FAT numbers its data clusters
  // from 2.
  p.clusterBase = 1612800;
  p.firstTableOffset = 1064960;
  struct Case {
    const char* fs;
    const char* count;
    const char* firstCluster;
  } cases[] = {
      {"FAT32", "2", "1612800 Bytes"},  // number of FATs; cluster 0 of the data area
      {"EXFAT", "2", "1612800 Bytes"},
      {"NTFS", "77", "1048576 Bytes"},  // MFT records as counted; cluster 0 is the partition start
      {"Ext4", "4096", "1048576 Bytes"},  // inode count
      {"HFS+", "0", "2661376 Bytes"},     // allocation blocks from the start plus the offset
  };
  for (const Case& c : cases) {
    p.fsName = c.fs;
    // 77 equals no field of the partition, so it can reach the count row only through this
    // argument. The HFS+ case adds start and base: 1048576 + 1612800 = 2661376.
    auto m = AsMap(PartitionPropertyList(p, 77));
    EXPECT_EQ(m["元数据位置"], "1064960 Bytes") << c.fs;
    EXPECT_EQ(m["元数据大小"], "274432 Bytes") << c.fs;
    EXPECT_EQ(m["元数据数目"], c.count) << c.fs;
    EXPECT_EQ(m["号簇位置"], c.firstCluster) << c.fs;
    EXPECT_EQ(m["分区大小"], "34.0 MB (69632 sectors)") << c.fs;
    EXPECT_EQ(m["分区位置"], "1.0 MB (2048 sectors)") << c.fs;
    EXPECT_EQ(m["设备类型"], "分区");
  }
  // A partition with nothing but a name for its file system has sector size 0, so the sector
  // counts must come out as 0 without a division.
  PartitionInfo unknown;
  unknown.fsName = "Unknown";
  auto m = AsMap(PartitionPropertyList(unknown));
  EXPECT_EQ(m["元数据位置"], "-1 Bytes");  // unset table offset, printed signed
  EXPECT_EQ(m["分区大小"], "0.0 KB (0 sectors)");
  EXPECT_EQ(m["扇区大小"], "0 Bytes");
}

TEST(Properties, MftRecordCountOfARealNtfsVolume) {
  if (!test::HaveTool("mkntfs")) GTEST_SKIP() << "mkntfs missing";
  test::TempDir dir;
  std::string img = dir.File("ntfs.img");
  ASSERT_TRUE(test::MakeSparseFile(img, 16 << 20));
  // The target is a regular file, so -F is needed to make mkntfs accept it, and -p gives the start
  // sector that it cannot ask a block device for.
  ASSERT_EQ(test::Run("mkntfs -F -Q -q -p 2048 " + img), 0);
  DeviceList devices;
  ASSERT_TRUE(OpenImageFile(img, devices));
  ASSERT_FALSE(devices.back().partitions.empty());
  // This is a copy, so the record size changed further down does not touch the device's own
  // partition.
  PartitionInfo p = devices.back().partitions.front();
  ASSERT_EQ(p.fsName, "NTFS");

  // The oracle: ntfsinfo's data size of $MFT (record 0).
  uint64_t expected = 27;
  std::string out;
  if (test::HaveTool("ntfsinfo") && test::Run("ntfsinfo -i 0 " + img, &out) == 0) {
    size_t at = out.find("Data Size:");
    // The label is 10 characters long; stoull then skips the blanks and stops after the digits.
    // With 1024-byte records, a size of 27648 gives 27. If the tool is absent or its output lacks
    // the label, the preset count stands.
    if (at != std::string::npos) expected = std::stoull(out.substr(at + 10)) / p.recordSize;
  }
  DeviceHandle h{&devices.back()};
  ASSERT_TRUE(OpenDevice(h));
  EXPECT_EQ(CountMftRecords(h, p), expected);
  CloseDevice(h);

  // A record whose update sequence does not check out counts nothing.
  uint8_t bad[2] = {0x12, 0x34};
  // NTFS keeps a check value in the last two bytes of each 512-byte sector of a record, so offset
  // 510 hits the first one of record 0. The device is closed before the patch and opened again
  // after it.
  ASSERT_TRUE(test::PatchFile(img, p.firstTableOffset + 510, bad, 2));
  ASSERT_TRUE(OpenDevice(h));
  EXPECT_EQ(CountMftRecords(h, p), 0u);
  CloseDevice(h);
  p.recordSize = 3;  // nonsense record size: nothing is read
  ASSERT_TRUE(OpenDevice(h));
  EXPECT_EQ(CountMftRecords(h, p), 0u);
  CloseDevice(h);
}

TEST(PartitionLookup, ByNameOrIndex) {
  DeviceInfo d;
  // The same name at indexes 1 and 3 sets up the ambiguous lookup at the end.
  for (const char* name : {"Partition0", "/mnt/data", "Region1 On x", "/mnt/data"}) {
    d.partitions.emplace_back();
    d.partitions.back().name = name;
  }
  // The index is compared only for found cases; elsewhere the 0 is a filler. With four partitions,
  // #3 is the last valid index and #4 the first one out of range.
  struct Case {
    const char* text;
    PartitionLookupStatus status;
    size_t index;
  } cases[] = {
      {"Partition0", PartitionLookupStatus::Found, 0},  {"Region1 On x", PartitionLookupStatus::Found, 2},
      {"#3", PartitionLookupStatus::Found, 3},          {"#0", PartitionLookupStatus::Found, 0},
      {"#4", PartitionLookupStatus::NotFound, 0},       {"#", PartitionLookupStatus::NotFound, 0},
      {"#1x", PartitionLookupStatus::BadIndex, 0},      {"#-1", PartitionLookupStatus::BadIndex, 0},
      {"partition0", PartitionLookupStatus::NotFound, 0},  // names compare exactly
  };
  for (const Case& c : cases) {
    PartitionLookup r = FindPartition(d, c.text);
    EXPECT_EQ(r.status, c.status) << c.text;
    if (c.status == PartitionLookupStatus::Found) {
      EXPECT_EQ(r.index, c.index) << c.text;
      // Comparing addresses proves that the result points at the device's own element and not at a
      // copy.
      EXPECT_EQ(r.partition, &*std::next(d.partitions.begin(), c.index)) << c.text;
    }
  }
  // A shared name selects nothing but reports every matching index in order, so a caller can go on
  // with #1 or #3.
  PartitionLookup shared = FindPartition(d, "/mnt/data");
  EXPECT_EQ(shared.status, PartitionLookupStatus::Ambiguous);
  EXPECT_EQ(shared.partition, nullptr);
  EXPECT_EQ(shared.matches, (std::vector<size_t>{1, 3}));
}

}  // namespace
}  // namespace tessaly

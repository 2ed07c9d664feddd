// Partition-table walk over images made by sfdisk, sgdisk and parted, and
// over built tables that are damaged, looping or foreign.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/device/enumerate.h"
#include "engine/device/partition_tables.h"
#include "fixtures/table_builders.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

using test::Image;

// What a test expects of one listed partition.
struct Expect {
  std::string name;
  uint64_t startOffset;
  uint64_t sizeBytes;
  std::string fsName;  // empty: not checked
};

class PartitionTablesTest : public ::testing::Test {
 protected:
  std::string Write(const Image& img, const std::string& name = "disk.img") {
    std::string path = dir_.File(name);
    EXPECT_TRUE(test::WriteFileBytes(path, img));
    return path;
  }

  // Opens the file as an image device (size known, tables parsed).
  DeviceInfo OpenAsImage(const std::string& path) {
    DeviceList list;
    std::string why;
    EXPECT_TRUE(OpenImageFile(path, list, &why)) << why;
    return list.empty() ? DeviceInfo{} : list.front();
  }

  // Parses the file as a physical disk does: before its size is known.
  DeviceInfo ParseAsDisk(const std::string& path) {
    DeviceInfo disk;
    disk.path = path;
    disk.kind = PhysicalDisk;
    disk.sectorSize = 512;
    DeviceHandle h{&disk};
    EXPECT_TRUE(OpenDevice(h));
    ParsePartitionTables(h, disk);
    CloseDevice(h);
    return disk;
  }

  static void ExpectPartitions(const DeviceInfo& device, const std::vector<Expect>& expected) {
    ASSERT_EQ(device.partitions.size(), expected.size());
    size_t i = 0;
    for (const PartitionInfo& p : device.partitions) {
      const Expect& e = expected[i++];
      EXPECT_EQ(p.name, e.name);
      EXPECT_EQ(p.startOffset, e.startOffset) << e.name;
      EXPECT_EQ(p.sizeBytes, e.sizeBytes) << e.name;
      if (!e.fsName.empty()) {
        EXPECT_EQ(p.fsName, e.fsName) << e.name;
      }
      EXPECT_EQ(p.devicePath, device.path);
    }
  }

  test::TempDir dir_;
};

constexpr uint64_t kMiB = 1024 * 1024;

// sfdisk: a primary, an extended with four logicals (one of them swap) and a
// primary after it. Logicals are numbered before the later primary; the swap
// takes no number; the FAT16 volume made in the first logical is recognised.
TEST_F(PartitionTablesTest, MbrWithExtendedChainFromSfdisk) {
  if (!test::HaveTool("sfdisk") || !test::HaveTool("mkfs.fat")) GTEST_SKIP() << "sfdisk or mkfs.fat missing";
  std::string path = dir_.File("mbr.img");
  ASSERT_TRUE(test::MakeSparseFile(path, 40 * kMiB));
  ASSERT_EQ(test::Run("printf 'label: dos\\nunit: sectors\\n"
                      "start=2048, size=4096, type=83\\n"
                      "start=8192, size=57344, type=5\\n"
                      "start=73728, size=8192, type=7\\n"
                      "start=10240, size=8192, type=6\\n"
                      "start=20480, size=4096, type=82\\n"
                      "start=26624, size=4096, type=83\\n"
                      "start=32768, size=8192, type=b\\n' | sfdisk -q " + path + " >/dev/null 2>&1; "
                      "sfdisk -d " + path + " | grep -q 'start=       32768'"),
            0);
  ASSERT_EQ(test::Run("mkfs.fat -F 16 -s 1 -n TABLEVOL --offset=10240 " + path + " 4096"), 0);

  DeviceInfo d = OpenAsImage(path);
  EXPECT_EQ(d.partitionScheme, 0u);
  ExpectPartitions(d, {{"Partition0", 2048 * 512, 4096 * 512, "Unknown"},
                       {"Partition1", 10240 * 512, 8192 * 512, "FAT16"},
                       {"Partition2", 26624 * 512, 4096 * 512, ""},
                       {"Partition3", 32768 * 512, 8192 * 512, ""},
                       {"Partition4", 73728 * 512, 8192 * 512, ""}});
  EXPECT_EQ(d.partitions.begin()->label, "");
  EXPECT_EQ(std::next(d.partitions.begin())->label, "TABLEVOL   ");
}

TEST_F(PartitionTablesTest, GptFromSgdisk) {
  if (!test::HaveTool("sgdisk") || !test::HaveTool("mkfs.fat")) GTEST_SKIP() << "sgdisk or mkfs.fat missing";
  std::string path = dir_.File("gpt.img");
  ASSERT_TRUE(test::MakeSparseFile(path, 16 * kMiB));
  ASSERT_EQ(test::Run("sgdisk -n 1:2048:+4M -t 1:0700 -n 2:0:+2M -t 2:8300 -n 3:0:+1M " + path), 0);
  ASSERT_EQ(test::Run("mkfs.fat -F 16 -s 1 --offset=2048 " + path + " 4096"), 0);

  DeviceInfo d = OpenAsImage(path);
  EXPECT_EQ(d.partitionScheme, 2u);
  ExpectPartitions(d, {{"Partition0", 2048 * 512, 4 * kMiB, "FAT16"},
                       {"Partition1", 10240 * 512, 2 * kMiB, "Unknown"},
                       {"Partition2", 14336 * 512, 1 * kMiB, "Unknown"}});
}

// Debian's parted writes a real Apple map for the "mac" label: the map
// itself, the HFS entry, a UNIX entry and free space; only HFS is listed.
TEST_F(PartitionTablesTest, AppleMapFromParted) {
  if (!test::HaveTool("parted")) GTEST_SKIP() << "parted missing";
  std::string path = dir_.File("mac.img");
  ASSERT_TRUE(test::MakeSparseFile(path, 8 * kMiB));
  ASSERT_EQ(test::Run("parted -s " + path + " mklabel mac mkpart p1 hfs+ 1MiB 3MiB mkpart p2 ext2 3MiB 5MiB"), 0);

  DeviceInfo d = OpenAsImage(path);
  EXPECT_EQ(d.partitionScheme, 1u);
  EXPECT_EQ(d.sectorSize, 512);
  EXPECT_EQ(d.sizeBytes, 8 * kMiB);
  ExpectPartitions(d, {{"Partition0", 1 * kMiB, 2 * kMiB, "Unknown"}});
}

// No table: a FAT volume at sector 0 (boot code EB 3C 90) is one volume;
// content nobody recognises is one "Unknown" volume of an image's size and
// nothing on a disk whose size is not known yet.
TEST_F(PartitionTablesTest, DeviceWithoutTable) {
  if (!test::HaveTool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat missing";
  std::string fat = dir_.File("fat.img");
  ASSERT_TRUE(test::MakeSparseFile(fat, 8 * kMiB));
  ASSERT_EQ(test::Run("mkfs.fat -F 16 -s 1 " + fat), 0);
  DeviceInfo asImage = OpenAsImage(fat);
  ExpectPartitions(asImage, {{"Partition0", 0, 8 * kMiB, "FAT16"}});
  DeviceInfo asDisk = ParseAsDisk(fat);
  ExpectPartitions(asDisk, {{"Partition0", 0, 8 * kMiB, "FAT16"}});

  Image blank(64 * 1024, 0xF6);
  std::string unknown = Write(blank, "blank.img");
  ExpectPartitions(OpenAsImage(unknown), {{"Partition0", 0, 64 * 1024, "Unknown"}});
  EXPECT_TRUE(ParseAsDisk(unknown).partitions.empty());
}

// Sector 0 carries 0xAA55 in every case; only the first bytes differ.
TEST_F(PartitionTablesTest, BootCodeDecidesTableOrVolume) {
  struct Case {
    std::vector<uint8_t> code;
    bool readAsTable;
  };
  const std::vector<Case> cases = {
      {{0xEB, 0x48, 0x90}, true},  // boot loaders' jumps
      {{0xEB, 0x63, 0x90}, true},
      {{0x33, 0xC0, 0x8E}, true},   // plain MBR code
      {{0xEB, 0x52, 0x90}, false},  // a volume boot sector's jump
      {{0xE9, 0x00, 0x00}, false},  // near jump with 512 at byte 11
  };
  for (const Case& c : cases) {
    Image img(4 * kMiB, 0);
    for (size_t i = 0; i < c.code.size(); ++i) img[i] = c.code[i];
    test::PutLe(img, 11, 512, 2);
    test::PutMbrEntry(img, 0, 0, 0x83, 2048, 2048);
    DeviceInfo d = OpenAsImage(Write(img));
    ASSERT_EQ(d.partitions.size(), 1u);
    EXPECT_EQ(d.partitions.front().startOffset, c.readAsTable ? 2048u * 512 : 0u) << int(c.code[1]);
  }
}

// Swap, LVM, BSD and the other hidden types are not listed and do not use
// up a partition number, as primaries and as logicals.
TEST_F(PartitionTablesTest, HiddenTypesTakeNoNumber) {
  for (uint8_t hidden : {0x82, 0x88, 0x8E, 0xA5, 0xA6, 0xA9, 0xBF}) {
    Image img(2 * kMiB, 0);
    test::PutMbrEntry(img, 0, 0, hidden, 100, 100);
    test::PutMbrEntry(img, 0, 1, 0x05, 300, 1000);
    test::PutMbrEntry(img, 300 * 512, 0, hidden, 1, 10);
    test::PutMbrEntry(img, 300 * 512, 1, 0x05, 200, 100);  // next EBR at 300 + 200
    test::PutMbrEntry(img, 500 * 512, 0, 0x83, 2, 20);
    test::PutMbrEntry(img, 0, 2, 0x83, 1000, 100);
    DeviceInfo d = OpenAsImage(Write(img));
    ExpectPartitions(d, {{"Partition0", 502 * 512, 20 * 512, ""}, {"Partition1", 1000 * 512, 100 * 512, ""}});
  }
}

// An extended chain that points back to itself or to an earlier EBR ends;
// what was found before stays, and the next primary is still listed.
TEST_F(PartitionTablesTest, LoopingExtendedChainEnds) {
  Image img(2 * kMiB, 0);
  test::PutMbrEntry(img, 0, 0, 0x0F, 100, 2000);
  test::PutMbrEntry(img, 100 * 512, 0, 0x83, 1, 10);
  test::PutMbrEntry(img, 100 * 512, 1, 0x05, 100, 10);  // -> EBR 200
  test::PutMbrEntry(img, 100 * 512, 2, 0x05, 0, 10);    // -> itself
  test::PutMbrEntry(img, 200 * 512, 0, 0x83, 1, 10);
  test::PutMbrEntry(img, 200 * 512, 1, 0x05, 0, 10);  // -> back to EBR 100
  test::PutMbrEntry(img, 200 * 512, 2, 0x0F, 100, 10);  // -> itself
  test::PutMbrEntry(img, 0, 1, 0x05, 100, 2000);      // a second entry for the same chain
  test::PutMbrEntry(img, 0, 2, 0x83, 3000, 10);
  DeviceInfo d = OpenAsImage(Write(img));
  ExpectPartitions(d, {{"Partition0", 101 * 512, 10 * 512, ""},
                       {"Partition1", 201 * 512, 10 * 512, ""},
                       {"Partition2", 3000 * 512, 10 * 512, ""}});
}

// A long chain (deeper than any recursion would like) is walked in order;
// an EBR without 0xAA55 or beyond the end of the device ends its branch.
TEST_F(PartitionTablesTest, LongExtendedChainAndBrokenLinks) {
  constexpr int kLogicals = 300;
  Image img(4 * kMiB, 0);
  test::PutMbrEntry(img, 0, 0, 0x05, 64, 4000);
  for (int i = 0; i < kLogicals; ++i) {
    uint64_t ebr = 64 + 2 * static_cast<uint64_t>(i);
    test::PutMbrEntry(img, ebr * 512, 0, 0x83, 1, 1);
    if (i + 1 < kLogicals) test::PutMbrEntry(img, ebr * 512, 1, 0x05, 2 * (i + 1), 2);
  }
  test::PutMbrEntry(img, 0, 1, 0x05, 7000, 10);     // EBR without the mark
  test::PutMbrEntry(img, 0, 2, 0x05, 9000000, 10);  // beyond the end
  DeviceInfo d = OpenAsImage(Write(img));
  ASSERT_EQ(d.partitions.size(), size_t{kLogicals});
  EXPECT_EQ(d.partitions.back().name, "Partition299");
  EXPECT_EQ(d.partitions.back().startOffset, (64 + 2 * 299 + 1) * 512u);
}

// GPT headers and entries that must contribute nothing, next to one good entry.
TEST_F(PartitionTablesTest, GptHeaderLimits) {
  struct Case {
    const char* what;
    uint32_t count;
    uint32_t entrySize;
    size_t listed;
  };
  const std::vector<Case> cases = {
      {"128 entries", 128, 128, 1},
      {"129 entries", 129, 128, 0},
      {"entries of 1 GiB", 4, 0x40000000, 0},
      {"entries of 4 GiB - 8", 2, 0xFFFFFFF8, 0},
      {"entries too small", 4, 64, 0},
      {"entry size not a multiple of 8", 4, 130, 0},
      {"256-byte entries", 4, 256, 1},
      {"no entries", 0, 128, 0},
  };
  for (const Case& c : cases) {
    Image img(2 * kMiB, 0);
    test::PutMbrEntry(img, 0, 0, 0xEE, 1, 0xFFFFFFFF);
    test::PutGptHeader(img, 1, c.count, c.entrySize);
    uint32_t size = c.entrySize <= 512 ? c.entrySize : 128;
    test::PutGptEntry(img, 1, size, 0, 2048, 3071);
    DeviceInfo d = OpenAsImage(Write(img));
    EXPECT_EQ(d.partitionScheme, 2u) << c.what;
    EXPECT_EQ(d.partitions.size(), c.listed) << c.what;
  }
}

TEST_F(PartitionTablesTest, GptEntriesInOrderWithUnusedOnesSkipped) {
  Image img(2 * kMiB, 0);
  test::PutMbrEntry(img, 0, 0, 0xEE, 1, 4095);
  test::PutGptHeader(img, 1, 8, 128);
  test::PutGptEntry(img, 1, 128, 0, 2048, 2048);                // last == first
  test::PutGptEntry(img, 1, 128, 2, 3000, 3099);                // after an all-zero entry
  test::PutGptEntry(img, 1, 128, 3, 0, UINT64_MAX);             // a size that cannot be expressed
  test::PutGptEntry(img, 1, 128, 4, UINT64_MAX / 2, UINT64_MAX);  // an offset that cannot be expressed
  test::PutGptEntry(img, 1, 128, 7, 100, 199);
  DeviceInfo d = OpenAsImage(Write(img));
  ExpectPartitions(d, {{"Partition0", 3000 * 512, 100 * 512, ""}, {"Partition1", 100 * 512, 100 * 512, ""}});
}

// 2048-byte Apple blocks: the device takes that sector size and the
// descriptor's size, and the partition is placed in 2048-byte units.
TEST_F(PartitionTablesTest, AppleMapWith2048ByteBlocks) {
  Image img(4 * kMiB, 0);
  test::PutAppleDescriptor(img, 2048, 1500);
  test::PutAppleEntry(img, 2048, 1, 4, 1, 4, "Apple_partition_map");
  test::PutAppleEntry(img, 2048, 2, 4, 64, 256, "Apple_HFS+");
  test::PutAppleEntry(img, 2048, 3, 4, 400, 100, "Apple_Free");
  test::PutAppleEntry(img, 2048, 4, 4, 600, 128, "Apple_HFSX");
  DeviceInfo d = OpenAsImage(Write(img));
  EXPECT_EQ(d.partitionScheme, 1u);
  EXPECT_EQ(d.sectorSize, 2048);
  EXPECT_EQ(d.sizeBytes, 1500u * 2048);
  ExpectPartitions(d, {{"Partition0", 64 * 2048, 256 * 2048, ""}, {"Partition1", 600 * 2048, 128 * 2048, ""}});
}

TEST_F(PartitionTablesTest, AppleMapLimits) {
  struct Case {
    const char* what;
    uint16_t blockSize;
    uint32_t mapEntries;
    bool firstEntryHasPm;
    size_t listed;
  };
  const std::vector<Case> cases = {
      {"block size 0", 0, 2, true, 0},
      {"block size 1000", 1000, 2, true, 0},
      {"block size 256", 256, 2, true, 0},
      {"first entry without PM", 512, 2, false, 0},
      {"4 billion map entries", 512, 0xFFFFFFFF, true, 1},
  };
  for (const Case& c : cases) {
    Image img(1 * kMiB, 0);
    test::PutAppleDescriptor(img, c.blockSize, 2048);
    test::PutAppleEntry(img, 512, 1, c.mapEntries, 1, 2, "Apple_partition_map");
    test::PutAppleEntry(img, 512, 2, c.mapEntries, 100, 50, "Apple_HFS");
    if (!c.firstEntryHasPm) test::PutText(img, 512, "XX");
    DeviceInfo d = OpenAsImage(Write(img));
    EXPECT_EQ(d.partitionScheme, 1u) << c.what;
    EXPECT_EQ(d.partitions.size(), c.listed) << c.what;
  }
}

// A type-0x63 partition with a slice table: one record per slice with its
// label, VxFS recognised in a slice; without the table, one "unix" record.
TEST_F(PartitionTablesTest, UnixWareSlices) {
  Image img(4 * kMiB, 0);
  test::PutMbrEntry(img, 0, 0, 0x63, 100, 6000);
  test::PutUnixWareTable(img, 100, 512, 100, {{2, 40, 1000}, {0, 0, 5}, {3, 1040, 200}, {20, 1240, 10}});
  test::PutVxfsSuperBlock(img, (100 + 40) * 512, 1024, 500);
  test::PutMbrEntry(img, 0, 1, 0x63, 7000, 50);  // no slice table there
  test::PutMbrEntry(img, 0, 2, 0x07, 7100, 20);
  DeviceInfo d = OpenAsImage(Write(img));
  ExpectPartitions(d, {{"Partition0", 140 * 512, 500 * 1024, "VXFS"},
                       {"Partition1", 1140 * 512, 200 * 512, "unix"},
                       {"Partition2", 1340 * 512, 10 * 512, "unix"},
                       {"Partition3", 7000 * 512, 50 * 512, "unix"},
                       {"Partition4", 7100 * 512, 20 * 512, ""}});
  std::vector<std::string> labels;
  for (const PartitionInfo& p : d.partitions) labels.push_back(p.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"root", "swap", "", "", ""}));
  const PartitionInfo& vx = d.partitions.front();
  EXPECT_EQ(vx.clusterSize, 1024u);
  EXPECT_EQ(vx.auxValue, 2048u);
  EXPECT_EQ(vx.recordSize, 256u);
  EXPECT_EQ(vx.secondTableOffset, 33u * 1024 + 140 * 512);
  EXPECT_EQ(vx.bytesPerSector, 512u);
}

// LVM2 and Sun labels are recognised and list nothing, even where the
// device's content would otherwise be examined as one volume.
TEST_F(PartitionTablesTest, LvmAndSunLabelsListNothing) {
  Image lvm(1 * kMiB, 0);
  test::PutText(lvm, 512, "LABELONE");
  Image sun(1 * kMiB, 0);
  test::PutBe(sun, 508, 0xDABE, 2);
  test::PutBe(sun, 188, 0x600DDEEE, 4);
  for (const Image* img : {&lvm, &sun}) {
    DeviceInfo d = OpenAsImage(Write(*img));
    EXPECT_TRUE(d.partitions.empty());
    EXPECT_EQ(d.partitionScheme, 0u);
  }
}

// Parsing and opening never change the image: same bytes, same times.
TEST_F(PartitionTablesTest, ParsingNeverWritesTheImage) {
  Image img(2 * kMiB, 0);
  test::PutMbrEntry(img, 0, 0, 0x05, 64, 1000);
  test::PutMbrEntry(img, 64 * 512, 0, 0x83, 1, 100);
  test::PutMbrEntry(img, 0, 1, 0xEE, 1, 1000);
  test::PutGptHeader(img, 1, 4, 128);
  test::PutGptEntry(img, 1, 128, 0, 2048, 2100);
  std::string path = Write(img);
  ASSERT_EQ(test::Run("touch -d '2001-02-03 04:05:06' " + path), 0);
  std::string before;
  ASSERT_EQ(test::Run("stat -c '%Y %s' " + path, &before), 0);
  OpenAsImage(path);
  ParseAsDisk(path);
  std::string after;
  ASSERT_EQ(test::Run("stat -c '%Y %s' " + path, &after), 0);
  EXPECT_EQ(before, after);
  EXPECT_EQ(test::ReadFileBytes(path), img);
}

}  // namespace
}  // namespace tessaly

// Free-space extraction on volumes with known free clusters: FAT16 made by
// mkfs.fat with a FAT patched to leave clusters 5, 6 and 9 free, a built
// exFAT volume with a hand-written allocation bitmap, and NTFS made by mkntfs
// with ntfscat's copy of $Bitmap as the oracle. Both output modes; only
// clusters of the volume are copied; outputs are never overwritten unasked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/output/free_space.h"
#include "fixtures/exfat_image_builder.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

// Writes an 8-byte tag naming cluster `n` at the start of each listed cluster.
void TagClusters(const std::string& image, uint64_t base, uint64_t clusterSize, const std::vector<uint64_t>& clusters) {
  for (uint64_t n : clusters) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "C%07llu", static_cast<unsigned long long>(n));
    test::PatchFile(image, base + n * clusterSize, tag, 8);
  }
}

// The expected output: the clusters read from the image, back to back (mode
// 0) or each at `position(n)` cluster sizes (mode 1).
std::vector<uint8_t> Expected(const std::vector<uint8_t>& image, uint64_t base, uint64_t clusterSize,
                              const std::vector<uint64_t>& clusters, bool keepLayout, uint64_t positionShift = 0) {
  std::vector<uint8_t> out;
  for (uint64_t n : clusters) {
    const uint64_t at = keepLayout ? (n - positionShift) * clusterSize : out.size();
    if (out.size() < at + clusterSize) out.resize(at + clusterSize, 0);
    std::copy(image.begin() + static_cast<long>(base + n * clusterSize),
              image.begin() + static_cast<long>(base + (n + 1) * clusterSize), out.begin() + static_cast<long>(at));
  }
  return out;
}

struct Volume {
  DeviceInfo device;
  PartitionInfo partition;
  MountContext context;
  test::RecordingSink log;
  void Bind() {
    context.device = &device;
    context.partition = &partition;
    context.logWindow = &log;
    context.progressWindow = &log;
  }
};

TEST(FreeSpaceTest, Fat16FreeClustersInBothModesAndOnlyClustersOfTheVolume) {
  if (!test::HaveTool("mkfs.fat")) GTEST_SKIP() << "needs mkfs.fat";
  test::TempDir dir;
  const std::string image = dir.File("fat16.img");
  ASSERT_EQ(test::Run("truncate -s 16M " + image + " && mkfs.fat -F 16 -s 4 " + image + " >/dev/null"), 0);
  Volume v;
  v.device = test::ImageDevice(image);
  v.partition = test::DetectVolume(v.device, 0, v.device.sizeBytes);
  ASSERT_EQ(v.partition.fsName, "FAT16");
  v.Bind();
  const PartitionInfo& p = v.partition;
  const uint64_t cs = p.clusterSize;
  const uint64_t lastCluster = (p.sizeBytes - p.clusterBase) / cs - 1;
  ASSERT_GT(p.recordSize / 2 - 1, lastCluster) << "the FAT has entries past the volume's last cluster";
  // Every cluster of the volume in use but 5, 6 and 9; entries past the last
  // cluster stay 0 as mkfs.fat wrote them.
  std::vector<uint8_t> fat(static_cast<size_t>((lastCluster + 1) * 2), 0xFF);
  for (int free : {5, 6, 9}) fat[free * 2] = fat[free * 2 + 1] = 0;
  fat[0] = 0xF8;
  ASSERT_TRUE(test::PatchFile(image, p.firstTableOffset, fat.data(), fat.size()));
  std::vector<uint64_t> all;
  for (uint64_t c = 2; c <= lastCluster; ++c) all.push_back(c);
  TagClusters(image, p.clusterBase, cs, all);
  const std::vector<uint8_t> bytes = test::ReadFileBytes(image);

  FreeSpaceStats stats;
  ASSERT_TRUE(ExtractFreeSpace(v.context, dir.File("packed.bin"), FreeSpacePacked, false, &stats));
  EXPECT_EQ(stats.clustersCopied, 3u);
  EXPECT_EQ(test::ReadFileBytes(dir.File("packed.bin")), Expected(bytes, p.clusterBase, cs, {5, 6, 9}, false));
  ASSERT_TRUE(ExtractFreeSpace(v.context, dir.File("layout.bin"), FreeSpaceKeepLayout, false, &stats));
  EXPECT_EQ(test::ReadFileBytes(dir.File("layout.bin")), Expected(bytes, p.clusterBase, cs, {5, 6, 9}, true));
  EXPECT_EQ(v.log.ranges.back(), p.recordSize / 2);

  // An existing output is refused unless overwriting was asked for.
  v.log.logs.clear();
  EXPECT_FALSE(ExtractFreeSpace(v.context, dir.File("packed.bin"), FreeSpaceKeepLayout));
  EXPECT_EQ(v.log.Lines(LogError), std::vector<std::string>{"打开/创建设备失败:" + dir.File("packed.bin")});
  EXPECT_EQ(test::ReadFileBytes(dir.File("packed.bin")).size(), 3 * cs);
  EXPECT_TRUE(ExtractFreeSpace(v.context, dir.File("packed.bin"), FreeSpaceKeepLayout, true));
  EXPECT_EQ(test::ReadFileBytes(dir.File("packed.bin")).size(), 10 * cs);
}

TEST(FreeSpaceTest, ExfatBitmapBitsStandForClustersFromTwo) {
  test::TempDir dir;
  constexpr uint32_t kClusters = 64;
  test::ExfatImageBuilder b(kClusters);
  // Root: the allocation bitmap entry (type 0x81) at cluster 2.
  std::vector<uint8_t> entry(32, 0);
  entry[0] = 0x81;
  test::PutLeBytes(&entry[20], 2, 4);
  test::PutLeBytes(&entry[24], kClusters / 8, 8);
  b.AddEntries({b.rootCluster()}, entry);
  // Every cluster in use but bits 0, 5 and 9: clusters 2, 7 and 11. The
  // bytes after the 8 the volume needs are 0 and stand for nothing.
  std::vector<uint8_t> bitmap(b.clusterSize(), 0);
  for (int i = 0; i < 8; ++i) bitmap[i] = 0xFF;
  bitmap[0] &= static_cast<uint8_t>(~0x21);
  bitmap[1] &= static_cast<uint8_t>(~0x02);
  b.WriteClusters({2}, bitmap);
  std::vector<uint32_t> data;
  for (uint32_t c = 5; c < kClusters + 2; ++c) data.push_back(c);
  for (uint32_t c : data) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "C%07u", c);
    b.WriteClusters({c}, std::vector<uint8_t>(tag, tag + 8));
  }
  const std::string image = dir.File("exfat.img");
  ASSERT_TRUE(b.Save(image));
  Volume v;
  v.device = test::ImageDevice(image);
  v.partition = b.Partition();
  v.Bind();
  const std::vector<uint8_t> bytes = test::ReadFileBytes(image);
  const uint64_t cs = b.clusterSize();

  FreeSpaceStats stats;
  ASSERT_TRUE(ExtractFreeSpace(v.context, dir.File("packed.bin"), FreeSpacePacked, false, &stats));
  EXPECT_EQ(stats.clustersCopied, 3u);
  EXPECT_EQ(test::ReadFileBytes(dir.File("packed.bin")), Expected(bytes, v.partition.clusterBase, cs, {2, 7, 11}, false));
  ASSERT_TRUE(ExtractFreeSpace(v.context, dir.File("layout.bin"), FreeSpaceKeepLayout));
  // Bit n is written at n cluster sizes.
  EXPECT_EQ(test::ReadFileBytes(dir.File("layout.bin")),
            Expected(bytes, v.partition.clusterBase, cs, {2, 7, 11}, true, 2));

  // A boot sector claiming 2^52 bytes: clusters past the device end do not
  // exist, so the same three clusters are copied and nothing more.
  v.partition.sizeBytes = uint64_t{1} << 52;
  FreeSpaceStats claimed;
  ASSERT_TRUE(ExtractFreeSpace(v.context, dir.File("claimed.bin"), FreeSpacePacked, false, &claimed));
  EXPECT_EQ(claimed.clustersCopied, 3u);
  EXPECT_EQ(test::ReadFileBytes(dir.File("claimed.bin")), test::ReadFileBytes(dir.File("packed.bin")));
}

TEST(FreeSpaceTest, NtfsFreeClustersFollowTheBitmap) {
  if (!test::HaveTool("mkntfs") || !test::HaveTool("ntfscat")) GTEST_SKIP() << "needs mkntfs and ntfscat";
  test::TempDir dir;
  const std::string image = dir.File("ntfs.img");
  ASSERT_EQ(test::Run("truncate -s 3M " + image + " && mkntfs -F -Q -q -p 2048 -c 4096 " + image + " >/dev/null 2>&1"),
            0);
  std::string bitmapText;
  ASSERT_EQ(test::Run("ntfscat " + image + " '$Bitmap' > " + dir.File("bitmap.bin")), 0);
  const std::vector<uint8_t> bitmap = test::ReadFileBytes(dir.File("bitmap.bin"));
  Volume v;
  v.device = test::ImageDevice(image);
  v.partition = test::DetectVolume(v.device, 0, v.device.sizeBytes);
  ASSERT_EQ(v.partition.fsName, "NTFS");
  v.Bind();
  const uint64_t cs = v.partition.clusterSize;
  // The volume's clusters: those wholly before the end of the image.
  const uint64_t clusterCount = v.device.sizeBytes / cs;
  std::vector<uint64_t> free;
  for (uint64_t n = 0; n < clusterCount && n / 8 < bitmap.size(); ++n)
    if (!(bitmap[n / 8] & (1u << (n % 8)))) free.push_back(n);
  ASSERT_GT(free.size(), 100u);
  TagClusters(image, 0, cs, free);
  const std::vector<uint8_t> bytes = test::ReadFileBytes(image);

  FreeSpaceStats stats;
  ASSERT_TRUE(ExtractFreeSpace(v.context, dir.File("packed.bin"), FreeSpacePacked, false, &stats));
  EXPECT_EQ(stats.clustersCopied, free.size());
  EXPECT_EQ(test::ReadFileBytes(dir.File("packed.bin")), Expected(bytes, 0, cs, free, false));
  ASSERT_TRUE(ExtractFreeSpace(v.context, dir.File("layout.bin"), FreeSpaceKeepLayout));
  EXPECT_EQ(test::ReadFileBytes(dir.File("layout.bin")), Expected(bytes, 0, cs, free, true));
  EXPECT_GT(v.log.steps, 0u);
}

TEST(FreeSpaceTest, OtherFileSystemsFail) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("x.img"), std::vector<uint8_t>(65536, 0));
  Volume v;
  v.device = test::ImageDevice(dir.File("x.img"));
  v.partition.fsName = "Ext2/3/4";
  v.Bind();
  EXPECT_FALSE(ExtractFreeSpace(v.context, dir.File("out.bin"), FreeSpacePacked));
}

}  // namespace
}  // namespace tessaly

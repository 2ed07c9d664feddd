// The exFAT reader on a volume made by mkfs.exfat and filled through
// exfat-fuse: nested folders, long and Chinese names, empty, one-cluster,
// many-cluster and fragmented files, a multi-cluster directory, deleted files
// and a deleted folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/fs/exfat_reader.h"
#include "fixtures/exfat_fixture.h"
#include "fixtures/recording_sink.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

// At 54 characters the name fills four name entries of 15 characters, so the reader has to join
// them in order.
const char kLongName[] = "a very long file name exceeding fifteen characters.txt";

// Builds the populated image once for the whole suite.
class ExfatMountTest : public ::testing::Test {
 protected:
  // Runs once before the first test. It reports through skipReason_: while that is not empty,
  // SetUp skips the test, so a machine without the tools skips the suite and does not fail it.
  static void SetUpTestSuite() {
    if (!test::IsRoot() || !test::HaveTool("mkfs.exfat") || !test::HaveTool("mount.exfat-fuse") ||
        test::Run("test -c /dev/fuse") != 0) {
      skipReason_ = "needs root, mkfs.exfat, exfat-fuse and /dev/fuse";
      return;
    }
    dir_ = std::make_unique<test::TempDir>();
    image_ = dir_->File("vol.img");
    // With 4096-byte clusters the file sizes in the script turn into known chain lengths: 100
    // bytes take one cluster, 102400 take 25.
    if (test::Run("truncate -s 8M " + image_ + " && mkfs.exfat -c 4096 " + image_) != 0) {
      skipReason_ = "mkfs.exfat failed";
      return;
    }
    // Stays set if an assertion below ends the set-up early (that failure is reported).
    skipReason_ = "the fixture image was not made";
    const std::string m = dir_->File("mnt");
    test::ExfatFuseMount mount(image_, m);
    ASSERT_TRUE(mount.ok()) << mount.error();
    // The fill folder forces fragmentation: 40 one-cluster files are written, then the
    // odd-numbered ones are removed, which leaves one-cluster gaps for the ten clusters of
    // frag.bin. The closing cp keeps plain copies outside the volume for
    // DataChainsGiveTheFileBytes to compare with. Because of set -e a failing command ends the
    // script and fails the assertion on its exit status.
    const std::string script =
        "set -e; cd '" + m + "'; "
        "mkdir -p docs/reports/2023 中文目录 olddir wide fill; "
        "echo deep > docs/reports/2023/deep.txt; "
        "echo long > '" + std::string(kLongName) + "'; "
        "echo zh > 中文目录/文件名称测试.txt; "
        ": > empty.txt; "
        "head -c 100 /dev/urandom > one.bin; "
        "head -c 102400 /dev/urandom > many.bin; "
        "echo stamp > stamped.txt; touch -d '2021-03-04 05:06:08' stamped.txt; "
        "for i in $(seq -w 0 59); do echo $i > \"wide/entry number $i with a long name.txt\"; done; "
        "for i in $(seq -w 0 39); do head -c 4096 /dev/urandom > fill/f$i; done; "
        "for i in $(seq -w 1 2 39); do rm fill/f$i; done; "
        "head -c 40000 /dev/urandom > fill/frag.bin; "
        "echo gone > gone.txt; rm gone.txt; "
        "echo inner > olddir/inner.txt; rm -r olddir; "
        "cp many.bin fill/frag.bin one.bin '" + dir_->path() + "/'";
    std::string out;
    ASSERT_TRUE(test::WriteFileBytes(dir_->File("fill.sh"), std::vector<uint8_t>(script.begin(), script.end())));
    // TZ=UTC makes touch read 05:06:08 as UTC, whatever the zone of the machine.
    ASSERT_EQ(test::Run("TZ=UTC sh " + dir_->File("fill.sh"), &out), 0) << out;
    // The tests read the image file directly, not through the mount, so the volume has to be
    // unmounted first for its last writes to be in the file.
    ASSERT_TRUE(mount.Unmount());
    // Cleared as the last step, so the tests run only on a completely built image.
    skipReason_.clear();
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
    device_ = test::ImageDevice(image_);
    partition_ = test::ExfatPartitionFromImage(image_);
    context_.device = &device_;
    context_.partition = &partition_;
    context_.logWindow = &recorder_;
    context_.progressWindow = &recorder_;
    // Each test mounts the shared image into its own context, so counters and logs start fresh.
    ASSERT_EQ(MountExfat(context_), MountStatus::Done);
    // Has to follow the mount: the listing maps paths to nodes inside context_.clusterTree and is
    // valid only as long as that tree is left alone.
    listing_ = test::ExfatListing(context_.clusterTree);
  }

  const ClusterNode* At(const std::string& path) {
    auto it = listing_.find(path);
    return it == listing_.end() ? nullptr : it->second;
  }

  // The bytes of a node's data read back through its chain.
  std::vector<uint8_t> DataOf(const ClusterNode& node) {
    DeviceHandle h;
    h.device = &device_;
    EXPECT_TRUE(OpenDevice(h));
    const ClusterChain chain = ExfatDataChain(context_, h, node);
    std::vector<uint8_t> data;
    // The chain holds byte offsets on the device, not cluster numbers, so an entry goes to
    // ReadDevice as it is.
    for (uint64_t offset : chain) {
      std::vector<uint8_t> cluster(partition_.clusterSize);
      ReadDevice(h, cluster.data(), partition_.clusterSize, offset);
      data.insert(data.end(), cluster.begin(), cluster.end());
    }
    CloseDevice(h);
    // Whole clusters were read, so the tail behind the file's end is cut: one.bin goes from 4096
    // bytes to 100. A chain that is too short is not padded and fails the comparison.
    if (data.size() > node.size) data.resize(node.size);
    return data;
  }

  // Static, since the image is built once and shared, while the members below belong to a single
  // test.
  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::string image_;
  static inline std::string skipReason_;
  DeviceInfo device_;
  PartitionInfo partition_;
  MountContext context_;
  test::RecordingSink recorder_;
  std::map<std::string, const ClusterNode*> listing_;
};

TEST_F(ExfatMountTest, ListsEveryEntryAtItsPathWithKindAndSize) {
  struct Expected {
    std::string path;
    uint8_t kind;
    uint64_t size;  // directories: not compared
  };
  // Sizes of echoed files include the newline, so "deep" gives 5. Deleted entries are expected
  // with their old size and path, even below a deleted folder.
  const Expected expected[] = {
      {"Root/docs", Directory, 0},
      {"Root/docs/reports/2023/deep.txt", File, 5},
      {std::string("Root/") + kLongName, File, 5},
      {"Root/中文目录/文件名称测试.txt", File, 3},
      {"Root/empty.txt", File, 0},
      {"Root/one.bin", File, 100},
      {"Root/many.bin", File, 102400},
      {"Root/fill/frag.bin", File, 40000},
      {"Root/fill/f00", File, 4096},
      {"Root/fill/f39", DeletedFile, 4096},
      {"Root/gone.txt", DeletedFile, 5},
      {"Root/olddir", DeletedDirectory, 0},
      {"Root/olddir/inner.txt", DeletedFile, 6},
  };
  for (const Expected& e : expected) {
    const ClusterNode* node = At(e.path);
    ASSERT_NE(node, nullptr) << e.path;
    EXPECT_EQ(node->Kind(), e.kind) << e.path;
    if (!IsDirectoryKind(e.kind)) {
      EXPECT_EQ(node->size, e.size) << e.path;
    }
  }
  // The directory of 60 sets with three name entries each spans three clusters.
  for (int i = 0; i < 60; ++i) {
    char name[64];
    // Two digits with a leading zero, as seq -w wrote them. A name of 36 characters needs three
    // name entries, so a set has five entries or 160 bytes, and 60 sets take 9600 bytes.
    std::snprintf(name, sizeof name, "Root/wide/entry number %02d with a long name.txt", i);
    EXPECT_NE(At(name), nullptr) << name;
  }
  EXPECT_EQ(At("Root/wide")->children.size(), 60u);

  // Exactly one Root, under the boot sector's root cluster, and nothing lost.
  EXPECT_EQ(context_.clusterTree.Root()->firstCluster, partition_.rootLocation);
  EXPECT_EQ(context_.clusterTree.Root()->name, u"Root");
  EXPECT_TRUE(context_.clusterTree.ExtraFound()->children.empty());
  // Entry sets counted: 6 in the root, 60 + 40 (frag.bin took the slot of f01) +
  // 3 further down; 7 directories.
  EXPECT_EQ(context_.filesFound, 109u);
  EXPECT_EQ(context_.directoriesFound, 7u);
  // The last progress position is files plus directories: 109 + 7 = 116.
  EXPECT_EQ(recorder_.LastPosition(), 116u);
  ASSERT_EQ(recorder_.ranges.size(), 1u);
  EXPECT_EQ(recorder_.ranges[0], partition_.recordSize / 4);
  EXPECT_TRUE(recorder_.logs.empty());
  // The mount must leave both containers empty when it returns.
  EXPECT_TRUE(context_.visited.empty());
  EXPECT_TRUE(context_.fatCache.empty());
}

TEST_F(ExfatMountTest, StreamFlagsAndTimestampsAreKept) {
  const ClusterNode* one = At("Root/one.bin");
  ASSERT_NE(one, nullptr);
  // The mask leaves just the two stream bits, so other bits in flags don't matter. A file in one
  // piece carries the no-chain bit; frag.bin below must lack it.
  EXPECT_EQ(one->flags & 0xC0, kExfatAllocationPossible | kExfatNoFatChain);
  const ClusterNode* stamped = At("Root/stamped.txt");
  ASSERT_NE(stamped, nullptr);
  // Packed as year since 1980, month, day and as hour, minute, two-second units: 41, 3, 4 and 5,
  // 6, 4, where the last 4 stands for 8 seconds.
  const uint16_t date = (2021 - 1980) << 9 | 3 << 5 | 4, time = 5 << 11 | 6 << 5 | 4;
  EXPECT_EQ(stamped->modifyDate, date);
  EXPECT_EQ(stamped->modifyTime, time);
  // touch -d sets access and modification time alike.
  EXPECT_EQ(stamped->accessDate, date);
  EXPECT_EQ(stamped->accessTime, time);
  EXPECT_NE(stamped->createDate, date);  // made today

  const ClusterNode* frag = At("Root/fill/frag.bin");
  ASSERT_NE(frag, nullptr);
  EXPECT_EQ(frag->flags & 0xC0, kExfatAllocationPossible);  // fragmented: FAT chain
}

TEST_F(ExfatMountTest, DataChainsGiveTheFileBytes) {
  for (const char* name : {"many.bin", "frag.bin", "one.bin"}) {
    // frag.bin lies in fill on the volume, but the copies all sit side by side in the temporary
    // folder.
    const ClusterNode* node = At(std::string(name) == "frag.bin" ? "Root/fill/frag.bin" : std::string("Root/") + name);
    ASSERT_NE(node, nullptr) << name;
    EXPECT_EQ(DataOf(*node), test::ReadFileBytes(dir_->File(name))) << name;
  }
  // The fragmented file really is spread out.
  DeviceHandle h;
  h.device = &device_;
  ASSERT_TRUE(OpenDevice(h));
  const ClusterChain chain = ExfatDataChain(context_, h, *At("Root/fill/frag.bin"));
  CloseDevice(h);
  // 40000 bytes over 4096 is 9.8, rounded up to ten clusters.
  ASSERT_EQ(chain.size(), 10u);
  // In a contiguous file the second offset would be exactly one cluster size after the first.
  EXPECT_NE(chain[1], chain[0] + partition_.clusterSize);
}

}  // namespace
}  // namespace tessaly

// Saving from exFAT: a volume made by mkfs.exfat and filled through
// exfat-fuse (plain, fragmented and deleted files), and a built volume with a
// contiguous file larger than 4 GiB that stays sparse on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/fs/exfat_reader.h"
#include "engine/output/read_file_data.h"
#include "engine/output/save_node.h"
#include "fixtures/exfat_fixture.h"
#include "fixtures/exfat_image_builder.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

// The volume is made once for the suite and mounted afresh for each test. SetUpTestSuite leaves
// the source files and vol.img in dir_, or the reason it could not in skip_; SetUp turns that
// reason into a skip, or else mounts the image and indexes its tree in listing_. Tests save into
// out_, a new folder each time, and compare the result with what Source reads.
class SaveExfatFuseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::IsRoot() || !test::HaveTool("mkfs.exfat") || !test::HaveTool("mount.exfat-fuse") ||
        test::Run("test -c /dev/fuse") != 0) {
      skip_ = "needs root, mkfs.exfat, exfat-fuse and /dev/fuse";
      return;
    }
    dir_ = std::make_unique<test::TempDir>();
    const std::string d = dir_->path();
    // With clusters of 4096 bytes the four sources need 1, 25, 10 and 3 clusters.
    test::WriteFileBytes(d + "/one.bin", test::PatternBytes(100, 11));
    test::WriteFileBytes(d + "/many.bin", test::PatternBytes(102400, 12));
    test::WriteFileBytes(d + "/frag.bin", test::PatternBytes(40000, 13));
    test::WriteFileBytes(d + "/gone.bin", test::PatternBytes(9000, 14));
    if (test::Run("truncate -s 8M " + d + "/vol.img && mkfs.exfat -c 4096 " + d + "/vol.img >/dev/null") != 0) {
      skip_ = "mkfs.exfat failed";
      return;
    }
    test::ExfatFuseMount mount(d + "/vol.img", d + "/mnt");
    if (!mount.ok()) {
      skip_ = "exfat-fuse: " + mount.error();
      return;
    }
    // gone.bin goes in before the filler and is deleted last, so no later copy can reuse its
    // clusters. Deleting the 20 odd-numbered fill files frees one cluster each, which offers
    // frag.bin scattered holes for its 10 clusters.
    const std::string script = "set -e; cd '" + d + "/mnt'; mkdir -p docs fill; cp ../one.bin ../many.bin docs/; "
                               "cp ../gone.bin gone.bin; "
                               "for i in $(seq -w 0 39); do head -c 4096 ../many.bin > fill/f$i; done; "
                               "for i in $(seq -w 1 2 39); do rm fill/f$i; done; cp ../frag.bin frag.bin; "
                               "rm gone.bin";
    std::string out;
    const int status = test::Run(script, &out);
    // Unmount stands first in the condition so that it runs even when the script failed. The tests
    // read vol.img directly, so the mount has to be gone before they start.
    if (!mount.Unmount() || status != 0) skip_ = "filling the volume failed: " + out;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    device_ = test::ImageDevice(dir_->File("vol.img"));
    partition_ = test::ExfatPartitionFromImage(dir_->File("vol.img"));
    // context_ holds only pointers to device_, partition_ and log_, so these must outlive its use.
    context_.device = &device_;
    context_.partition = &partition_;
    context_.logWindow = &log_;
    ASSERT_EQ(MountExfat(context_), MountStatus::Done);
    // The listing points into context_.clusterTree and is valid only as long as that tree is.
    listing_ = test::TreeListing<ClusterNode>(context_.clusterTree.Root(), context_.clusterTree.ExtraFound());
    out_ = std::make_unique<test::TempDir>();
    // CancelRequested lives outside the fixture, so a value set by an earlier test would carry
    // over.
    CancelRequested = 0;
  }
  std::vector<uint8_t> Source(const std::string& name) { return test::ReadFileBytes(dir_->File(name)); }

  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::string skip_;
  DeviceInfo device_;
  PartitionInfo partition_;
  MountContext context_;
  test::RecordingSink log_;
  std::multimap<std::string, const ClusterNode*> listing_;
  std::unique_ptr<test::TempDir> out_;
};

TEST_F(SaveExfatFuseTest, LiveFragmentedAndDeletedFilesAreSavedWhole) {
  auto frag = listing_.find("Root/frag.bin");
  ASSERT_NE(frag, listing_.end());
  {
    DeviceHandle h{&device_};
    ASSERT_TRUE(OpenDevice(h));
    ClusterChain chain = ExfatDataChain(context_, h, *frag->second);
    CloseDevice(h);
    // The chain holds byte positions: an unfragmented file would have its second entry exactly
    // 4096 after the first. The size is asserted first because chain[1] needs two entries.
    ASSERT_GE(chain.size(), 2u);
    EXPECT_NE(chain[1], chain[0] + 4096) << "the fixture's file is fragmented";
  }
  SaveReport report;
  ASSERT_TRUE(SaveNode(context_, *context_.clusterTree.Root(), out_->path(), SaveFollowChains, 0, report));
  const std::string r = out_->path() + "/Root/";
  EXPECT_EQ(test::ReadFileBytes(r + "docs/one.bin"), Source("one.bin"));
  EXPECT_EQ(test::ReadFileBytes(r + "docs/many.bin"), Source("many.bin"));
  EXPECT_EQ(test::ReadFileBytes(r + "frag.bin"), Source("frag.bin"));
  EXPECT_EQ(test::ReadFileBytes(r + "gone.bin"), Source("gone.bin")) << "deleted: contiguous from its first cluster";
  EXPECT_EQ(report.filesFailed, 0u);
  EXPECT_TRUE(log_.Lines(LogError).empty());
  std::vector<uint8_t> viewed;
  ASSERT_TRUE(ReadFileData(context_, *frag->second, &viewed));
  EXPECT_EQ(viewed, Source("frag.bin"));
}

// A contiguous file of 4.7 GB on a built volume of 64 KiB clusters: only its
// first and last clusters hold data, the rest of the image is a hole.
TEST(SaveExfatBuiltTest, FileLargerThan4GiBIsSavedWholeAndStaysSparse) {
  test::TempDir dir;
  // Above 2^32, so a size cut to 32 bits would show up as 405032704.
  constexpr uint64_t kSize = 4700000000ULL;
  constexpr uint32_t kCluster = 1 << 16;
  test::ExfatImageBuilder b(72000, kCluster);
  const uint32_t first = 10;
  // The last byte decides the cluster: 4699999999 / 65536 is 71716, so last is 71726. Without the
  // - 1, a size that is an exact multiple of the cluster would give one cluster too many.
  const uint32_t last = first + static_cast<uint32_t>((kSize - 1) / kCluster);
  test::ExfatSetFields fields;
  fields.name = u"huge.bin";
  fields.firstCluster = first;
  fields.dataLength = kSize;
  fields.streamFlags = 0x03;  // contiguous
  b.AddSet({b.rootCluster()}, fields);
  const std::vector<uint8_t> head = test::PatternBytes(kCluster, 21);
  const std::vector<uint8_t> tail = test::PatternBytes(kCluster, 22);
  b.WriteClusters({first}, head);
  b.WriteClusters({last}, tail);
  ASSERT_TRUE(b.Save(dir.File("big.img")));

  DeviceInfo device = test::ImageDevice(dir.File("big.img"));
  PartitionInfo partition = b.Partition();
  MountContext context;
  context.device = &device;
  context.partition = &partition;
  ASSERT_EQ(MountExfat(context), MountStatus::Done);
  const ClusterNode* huge = context.clusterTree.Root()->children.at(0);
  ASSERT_EQ(huge->size, kSize);

  SaveReport report;
  // Saving the file node itself puts huge.bin straight into dir, with no Root folder above it.
  ASSERT_TRUE(SaveNode(context, *huge, dir.path(), SaveFollowChains, 0, report));
  ASSERT_EQ(report.filesSaved, 1u);
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("huge.bin").c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), kSize);
  // st_blocks counts units of 512 bytes. The two data clusters are 128 KiB, far below the 64 MiB
  // limit, while a fully written copy would take about 4.7 GB. The temporary folder must be on a
  // file system that supports holes.
  EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, uint64_t{64} << 20) << "zeros stay holes";
  // The first cluster and the part of the last one inside the file.
  std::FILE* f = std::fopen(dir.File("huge.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> got(kCluster);
  ASSERT_EQ(std::fread(got.data(), 1, kCluster, f), kCluster);
  EXPECT_EQ(got, head);
  // Widened to 64 bits before the product, which is past 2^32: 4700000000 - 71716 * 65536 leaves
  // 20224 bytes.
  const uint64_t tailBytes = kSize - uint64_t{last - first} * kCluster;
  ASSERT_EQ(fseeko(f, static_cast<off_t>(kSize - tailBytes), SEEK_SET), 0);
  got.assign(tailBytes, 0);
  ASSERT_EQ(std::fread(got.data(), 1, tailBytes, f), tailBytes);
  // Compares only the 20224 bytes in got; the rest of tail lies beyond the end of the file.
  EXPECT_TRUE(std::equal(got.begin(), got.end(), tail.begin()));
  std::fclose(f);
}

}  // namespace
}  // namespace tessaly

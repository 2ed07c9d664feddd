// Saving from an NTFS volume made by mkntfs and filled through ntfs-3g:
// resident, non-resident, sparse and fragmented files byte for byte, deleted
// files whole, NTFS times on the saved files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/fs/ntfs_reader.h"
#include "engine/output/read_file_data.h"
#include "engine/output/save_node.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

// The image is built once and shared, while each test mounts it anew and saves into its own
// folder.
class SaveNtfsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Filling the volume means mounting it through FUSE, which is why root and /dev/fuse are
    // needed besides the tools.
    if (!test::IsRoot() || !test::HaveTool("mkntfs") || !test::HaveTool("ntfs-3g") || !test::HaveTool("sfdisk") ||
        test::Run("test -c /dev/fuse") != 0) {
      skip_ = "needs root, mkntfs, ntfs-3g, sfdisk and /dev/fuse";
      return;
    }
    dir_ = std::make_unique<test::TempDir>();
    std::string out;
    // The script gets the image path and a work folder. The original files end up under "src" in
    // that folder, where Source reads them for comparison.
    if (test::Run("sh " TESSALY_SOURCE_DIR "/tests/fixtures/make_save_ntfs_image.sh " + dir_->File("ntfs.img") + " " +
                      dir_->path(),
                  &out) != 0)
      skip_ = "building the image failed: " + out;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    device_ = test::ImageDevice(dir_->File("ntfs.img"));
    // The partition starts at sector 2048, 1048576 bytes into the image, so a read that left out
    // the partition's start would miss its data.
    partition_ = test::DetectVolume(device_, 2048 * 512, 3 * 1024 * 1024);
    ASSERT_EQ(partition_.fsName, "NTFS");
    context_.device = &device_;
    context_.partition = &partition_;
    context_.logWindow = &log_;
    ASSERT_EQ(MountNtfs(context_), MountStatus::Done);
    listing_ = test::TreeListing<RecordNode>(context_.recordTree.Root(), context_.recordTree.ExtraFound());
    out_ = std::make_unique<test::TempDir>();
    CancelRequested = 0;
  }

  // A live and a deleted entry can share a path, so the kind picks between them. Returns null when
  // none fits.
  const RecordNode* Node(const std::string& path, uint8_t kind) {
    auto [b, e] = listing_.equal_range(path);
    for (auto it = b; it != e; ++it)
      if (it->second->Kind() == kind) return it->second;
    return nullptr;
  }
  std::vector<uint8_t> Source(const std::string& name) { return test::ReadFileBytes(dir_->File("src/" + name)); }
  // Reads the record from the device again, so a test can look at the runs behind a listed file.
  // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  MftRecordInfo Record(const RecordNode& node) {
    MftRecordInfo info;
    DeviceHandle h{&device_};
    EXPECT_TRUE(OpenDevice(h));
    EXPECT_TRUE(ReadMftRecordInfo(context_, h, node.recordOffset, node.recordNumber, info));
    CloseDevice(h);
    return info;
  }

  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::string skip_;
  DeviceInfo device_;
  PartitionInfo partition_;
  MountContext context_;
  test::RecordingSink log_;
  // Points into the tree held by context_, so the entries are good only while that tree stands.
  std::multimap<std::string, const RecordNode*> listing_;
  std::unique_ptr<test::TempDir> out_;
};

TEST_F(SaveNtfsTest, LiveFilesAreSavedByteForByte) {
  const RecordNode* frag = Node("Root/frag.bin", File);
  const RecordNode* sparse = Node("Root/sparse.bin", File);
  const RecordNode* resident = Node("Root/docs/resident.txt", File);
  ASSERT_TRUE(frag && sparse && resident);
  // The fixture holds what the test is about.
  EXPECT_GT(Record(*frag).runs.size(), 2u) << "fragmented";
  bool hole = false;
  // An extent that starts at 0 but has a length is a hole: it has no clusters and reads as zeros.
  for (const Extent& e : Record(*sparse).runs) hole = hole || (e.start == 0 && e.length > 0);
  EXPECT_TRUE(hole) << "sparse";
  EXPECT_EQ(Record(*resident).nonResident, 0) << "resident";

  SaveReport report;
  // The counter is global and would carry over from an earlier save.
  BytesSaved = 0;
  ASSERT_TRUE(SaveNode(context_, *context_.recordTree.Root(), out_->path(), 0, 0, report));
  const std::string r = out_->path() + "/Root/";
  // NTFS times are UTC instants, to the 100 ns (looked at before reading
  // the file changes its access time).
  struct stat st {};
  ASSERT_EQ(::stat((r + "docs/big.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1577934245);
  // NTFS counts time in steps of 100 ns, so the last two digits are 0.
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
  // The access time is checked as well, which is why reading the file first would spoil the test.
  EXPECT_EQ(st.st_atim.tv_sec, 1600000000);
  EXPECT_EQ(test::ReadFileBytes(r + "docs/resident.txt"), Source("resident.txt"));
  EXPECT_EQ(test::ReadFileBytes(r + "docs/big.bin"), Source("big.bin"));
  EXPECT_EQ(test::ReadFileBytes(r + "sparse.bin"), Source("sparse.bin"));
  EXPECT_EQ(test::ReadFileBytes(r + "frag.bin"), Source("frag.bin"));
  EXPECT_EQ(test::ReadFileBytes(r + "docs/deleted.bin"), Source("deleted.bin")) << "deleted, saved beside the live ones";
  EXPECT_EQ(report.filesFailed, 0u);
  EXPECT_TRUE(log_.Lines(LogError).empty());

}

TEST_F(SaveNtfsTest, DeletedFilesAreSavedWholeAndViewedAlike) {
  for (const char* name : {"deleted.bin", "deleted.txt"}) {
    const RecordNode* node = Node(std::string("Root/docs/") + name, DeletedFile);
    ASSERT_NE(node, nullptr) << name;
    SaveReport report;
    // Saving a single file puts it straight into the target folder, without the "Root/docs" above
    // it.
    ASSERT_TRUE(SaveNode(context_, *node, out_->path(), 0, 0, report));
    EXPECT_EQ(test::ReadFileBytes(out_->File(name)), Source(name)) << name;
    std::vector<uint8_t> viewed;
    ASSERT_TRUE(ReadFileData(context_, *node, &viewed));
    EXPECT_EQ(viewed, Source(name)) << name;
  }
}

TEST_F(SaveNtfsTest, OtherRecordsAndUnreadableRecordsAreReported) {
  RecordNode other = *Node("Root/docs/resident.txt", File);
  // Works on a copy, so the mounted tree keeps its own node. Assigning the flags replaces the old
  // kind.
  other.flags = OtherRecord;
  SaveReport report;
  // The save succeeds with nothing to do, and so leaves no item.
  ASSERT_TRUE(SaveNode(context_, other, out_->path(), 0, 0, report));
  EXPECT_TRUE(report.items.empty()) << "kind 5 is not saved";

  RecordNode broken = *Node("Root/docs/resident.txt", File);
  broken.recordOffset += 512;  // not the start of a record
  // The same report can be used again because the save before left it empty. The call still
  // returns true: a file that cannot be read is told by its item, not by the return value.
  ASSERT_TRUE(SaveNode(context_, broken, out_->path(), 0, 0, report));
  ASSERT_EQ(report.items.size(), 1u);
  EXPECT_EQ(report.items[0].outcome, SaveOutcome::Failed);
}

}  // namespace
}  // namespace tessaly

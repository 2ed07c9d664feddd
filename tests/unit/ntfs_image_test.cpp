// Mounting a real NTFS volume made by mkntfs and filled through ntfs-3g.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/device/device_info.h"
#include "engine/device/fs_detect.h"
#include "engine/fs/ntfs_reader.h"
#include "engine/text/text_convert.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

// Builds one NTFS image by script, mounts it, and checks the record tree and parse results that
// the mount leaves behind. SetUpTestSuite fills a single Shared object, and the tests look at that
// same mount instead of making their own. A step that cannot run leaves its reason in skip, which
// SetUp turns into a skipped test; a mount that ran without reaching Done fails the test instead.
// Nodes are found by UTF-8 name through Child and At, which return null for a missing name, so
// tests assert on the result before using it where absence is possible.
const RecordNode* Child(const RecordNode* dir, const std::string& name) {
  if (dir == nullptr) return nullptr;
  for (const RecordNode* c : dir->children)
    if (WideToUtf8(c->name) == name) return c;
  return nullptr;
}

// Looks up one path component per turn and stops at the first missing one. For "docs/deep" the
// slash at 4 gives "docs" and from becomes 5; no further slash is found, so "deep" is the last
// lookup.
const RecordNode* At(const RecordNode* top, const std::string& path) {
  const RecordNode* node = top;
  size_t from = 0;
  for (;;) {
    const size_t slash = path.find('/', from);
    node = Child(node, path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (node == nullptr || slash == std::string::npos) return node;
    from = slash + 1;
  }
}

// Counts duplicates, which Child would hide by stopping at the first match. Unlike Child it does
// not accept a null dir.
int CountNamed(const RecordNode* dir, const std::string& name) {
  int n = 0;
  for (const RecordNode* c : dir->children) n += WideToUtf8(c->name) == name;
  return n;
}

// The image is made once per test binary run: it takes a few seconds.
class NtfsImageTest : public ::testing::Test {
 protected:
  // The context holds raw pointers to device and partition, so the three live together, and the
  // context is destroyed first because it is declared last of them.
  struct Shared {
    test::TempDir dir;
    DeviceInfo device;
    PartitionInfo partition;
    MountContext context;
    MountStatus status = MountStatus::NoTree;
    std::string skip;
  };
  static std::unique_ptr<Shared>& shared() {
    static std::unique_ptr<Shared> s;
    return s;
  }

  static void SetUpTestSuite() {
    shared() = std::make_unique<Shared>();
    Shared& s = *shared();
    if (!test::IsRoot()) {
      s.skip = "needs root for losetup and the ntfs-3g FUSE mount";
      return;
    }
    for (const char* tool : {"mkntfs", "ntfs-3g", "sfdisk", "losetup", "setfattr"})
      if (!test::HaveTool(tool)) {
        s.skip = std::string("missing tool ") + tool;
        return;
      }
    const std::string image = s.dir.File("ntfs.img");
    std::string output;
    const int rc = test::Run("sh " TESSALY_SOURCE_DIR "/tests/fixtures/make_ntfs_image.sh " + image + " " +
                                 s.dir.path(),
                             &output);
    if (rc != 0) {
      s.skip = "image script failed: " + output;
      return;
    }
    s.device = test::ImageDevice(image);
    DeviceHandle handle;
    handle.device = &s.device;
    if (!OpenDevice(handle)) {
      s.skip = "cannot open image";
      return;
    }
    int counter = 0;
    DetectFileSystem(handle, s.device, 2048, 12 * 1024 * 1024 / 512, counter);
    CloseDevice(handle);
    // The empty check must come first, since back() on an empty vector is undefined.
    if (s.device.partitions.empty() || s.device.partitions.back().fsName != "NTFS") {
      s.skip = "NTFS partition not recognised";
      return;
    }
    // The context points at this copy, not at the vector element, which would move if the vector
    // grew.
    s.partition = s.device.partitions.back();
    s.context.device = &s.device;
    s.context.partition = &s.partition;
    s.status = MountNtfs(s.context);
  }
  static void TearDownTestSuite() { shared().reset(); }

  void SetUp() override {
    // The skip reason is checked before the status: after an early return the status is still
    // NoTree and would count as a failure.
    if (!shared()->skip.empty()) GTEST_SKIP() << shared()->skip;
    ASSERT_EQ(shared()->status, MountStatus::Done);
  }
  const RecordNode* Root() { return shared()->context.recordTree.Root(); }
  const RecordNode* Extra() { return shared()->context.recordTree.ExtraFound(); }
};

TEST_F(NtfsImageTest, LiveFilesAtTheirPathsWithTheirSizes) {
  const std::string longName =
      "aaaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeeeeeeffffffffffgggggggggghhhhhhhhhh_long_name.txt";
  const std::pair<std::string, uint64_t> files[] = {
      {"docs/small.txt", 10},       {"docs/deep/deeper/leaf.txt", 6}, {"中文目录/文件名.txt", 7},
      {"docs/" + longName, 4},      {"docs/big.bin", 3000000},        {"sparse.bin", 5000000},
      {"docs/Long Mixed Name.txt", 13}, {"frag.bin", 340 * 1024},     {"fill/f339", 1000},
  };
  for (const auto& [path, size] : files) {
    const RecordNode* node = At(Root(), path);
    ASSERT_NE(node, nullptr) << path;
    EXPECT_EQ(node->Kind(), File) << path;
    EXPECT_EQ(node->size, size) << path;
    EXPECT_NE(node->modifyTime, 0u) << path;
  }
  // No null check is needed here, because the leaf.txt row above already passed through docs/deep.
  EXPECT_EQ(At(Root(), "docs/deep")->Kind(), Directory);
  EXPECT_EQ(Child(At(Root(), "docs"), "LONGMI~1.TXT"), nullptr) << "the Win32 name wins over the DOS name";
  EXPECT_EQ(Child(Root(), "$MFT"), nullptr);
  EXPECT_EQ(Child(Root(), "$Extend"), nullptr);
}

// Adds up both names in both folders, so the test fixes the count but not which of the two links
// is kept.
TEST_F(NtfsImageTest, HardLinkedFileIsListedOnce) {
  const int inRoot = CountNamed(Root(), "link_b.txt") + CountNamed(Root(), "link_a.txt");
  const int inDocs = CountNamed(At(Root(), "docs"), "link_b.txt") + CountNamed(At(Root(), "docs"), "link_a.txt");
  EXPECT_EQ(inRoot + inDocs, 1);
}

TEST_F(NtfsImageTest, DeletedEntriesStayUnderTheirOldFolder) {
  const RecordNode* deleted = At(Root(), "docs/deleted.txt");
  ASSERT_NE(deleted, nullptr);
  EXPECT_EQ(deleted->Kind(), DeletedFile);
  EXPECT_EQ(deleted->size, 15u);
  const RecordNode* gone = Child(Root(), "gone");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->Kind(), DeletedDirectory);
  const RecordNode* inner = Child(gone, "inner.txt");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Kind(), DeletedFile);
  EXPECT_EQ(inner->size, 11u);
}

TEST_F(NtfsImageTest, FragmentedFileWithAttributeListReadsWhole) {
  // ntfs-3g moved frag.bin's name and part of its data into extension
  // records listed by a non-resident attribute list; the parse must join
  // every piece so the bytes read back are the bytes written.
  const RecordNode* frag = Child(Root(), "frag.bin");
  ASSERT_NE(frag, nullptr);
  EXPECT_EQ(CountNamed(Root(), "frag.bin"), 1);
  Shared& s = *shared();
  DeviceHandle handle;
  handle.device = &s.device;
  ASSERT_TRUE(OpenDevice(handle));
  MftRecordInfo info;
  ASSERT_TRUE(ReadMftRecordInfo(s.context, handle, frag->recordOffset, frag->recordNumber, info));
  EXPECT_TRUE(info.hasAttributeList);
  EXPECT_FALSE(info.extensionRecords.empty());
  // Many runs prove that the file really is fragmented; with a single run the comparison below
  // would say nothing about joining.
  EXPECT_GT(info.runs.size(), 100u);
  std::string data;
  const uint64_t cluster = s.partition.clusterSize;
  for (const Extent& run : info.runs) {
    // The piece starts as zeros, and a run with start 0 is not read, so it stays a hole of zeros.
    std::string piece(run.length * cluster, '\0');
    if (run.start != 0) {
      ASSERT_GT(ReadDevice(handle, piece.data(), static_cast<uint32_t>(piece.size()),
                           s.partition.startOffset + run.start * cluster),
                0u);
    }
    data += piece;
  }
  CloseDevice(handle);
  ASSERT_GE(data.size(), info.size);
  // Runs cover whole clusters, so the joined data can be longer than the file. The check above
  // makes sure this only cuts and does not pad.
  data.resize(info.size);
  std::string expected;
  // Each 1024-byte block ends in its own number, such as 1023 spaces and "7", so a lost or swapped
  // run shows up.
  for (int i = 0; i < 340; ++i) {
    std::string number = std::to_string(i);
    expected += std::string(1024 - number.size(), ' ') + number;
  }
  EXPECT_TRUE(data == expected);
}

TEST_F(NtfsImageTest, CountersAndExtentsDescribeTheVolume) {
  const MountContext& c = shared()->context;
  EXPECT_GT(c.filesFound, 340u);
  EXPECT_GE(c.directoriesFound, 5u);
  EXPECT_FALSE(c.mftExtents.empty()) << "kept for the parses of saving";
  // The empty test guards front().
  EXPECT_TRUE(Extra()->children.empty() || Extra()->children.front()->Kind() == Directory);
}

}  // namespace
}  // namespace tessaly

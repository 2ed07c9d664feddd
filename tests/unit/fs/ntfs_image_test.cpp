// Mounting a real NTFS volume made by mkntfs and filled through ntfs-3g.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "engine/device/device_info.h"
#include "engine/device/fs_detect.h"
#include "engine/fs/ntfs_reader.h"
#include "engine/output/read_file_data.h"
#include "engine/output/save_node.h"
#include "engine/text/text_convert.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

// Compares each child's name as UTF-8, case-sensitively, and returns the first match in child
// order, so a second child of the same name stays unseen here; CountNamed is for that. A null
// folder gives null, which lets lookups be nested without a check between them.
const RecordNode* Child(const RecordNode* dir, const std::string& name) {
  if (dir == nullptr) return nullptr;
  for (const RecordNode* c : dir->children)
    if (WideToUtf8(c->name) == name) return c;
  return nullptr;
}

// Resolves one path component per pass. For "docs/deep" the slash is at 4, so "docs" is looked up,
// `from` becomes 5, and the next pass finds no slash and takes the rest. A missing component ends
// the walk with null.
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

// The folder must exist: it is dereferenced without the null check that Child makes.
int CountNamed(const RecordNode* dir, const std::string& name) {
  int n = 0;
  for (const RecordNode* c : dir->children) n += WideToUtf8(c->name) == name;
  return n;
}

// The image is made once per test binary run: it takes a few seconds.
class NtfsImageTest : public ::testing::Test {
 protected:
  // State of the one mount that all tests of the suite look at. The context points at the device
  // and partition in this same object, so the object has to stay at one address while the suite
  // runs.
  struct Shared {
    test::TempDir dir;
    DeviceInfo device;
    PartitionInfo partition;
    MountContext context;
    // Starts as a failure, so a setup that returns before mounting cannot pass for a mounted
    // volume.
    MountStatus status = MountStatus::NoTree;
    std::string skip;
  };
  // Returns the pointer by reference, so that the suite's setup can fill it and its teardown can
  // empty it.
  static std::unique_ptr<Shared>& shared() {
    static std::unique_ptr<Shared> s;
    return s;
  }

  // GoogleTest runs this once, before the suite's first test. Whatever the environment lacks is
  // written to `skip` and ends the setup early; a failed mount is kept in `status` instead and
  // fails the tests.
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
    // The script's output is captured because it becomes the skip message when the script fails.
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
    // The length is 12 MiB counted in 512-byte units, which is 24576. The result is read from the
    // end of the device's partition list below.
    DetectFileSystem(handle, s.device, 2048, 12 * 1024 * 1024 / 512, counter);
    CloseDevice(handle);
    if (s.device.partitions.empty() || s.device.partitions.back().fsName != "NTFS") {
      s.skip = "NTFS partition not recognised";
      return;
    }
    // A copy, so the pointer the context keeps does not depend on the storage of the device's
    // partition vector.
    s.partition = s.device.partitions.back();
    s.context.device = &s.device;
    s.context.partition = &s.partition;
    // Needs no open handle: the one used for detection is already closed, and the reader opens the
    // device named in the context.
    s.status = MountNtfs(s.context);
  }
  static void TearDownTestSuite() { shared().reset(); }

  void SetUp() override {
    // A skip or a failed assertion here keeps the test body from running, so the tests may use the
    // tree without checking the mount again.
    if (!shared()->skip.empty()) GTEST_SKIP() << shared()->skip;
    ASSERT_EQ(shared()->status, MountStatus::Done);
  }
  const RecordNode* Root() { return shared()->context.recordTree.Root(); }
  const RecordNode* Extra() { return shared()->context.recordTree.ExtraFound(); }
};

// The paths cover nesting, non-ASCII names, a name of 94 characters, a sparse file and a
// fragmented one. Sizes are in bytes; frag.bin's 340 * 1024 = 348160 is the content that the two
// fragment tests below rebuild.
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
  // Dereferenced without a check because docs/deep/deeper/leaf.txt was asserted above, so its
  // folder exists.
  EXPECT_EQ(At(Root(), "docs/deep")->Kind(), Directory);
  EXPECT_EQ(Child(At(Root(), "docs"), "LONGMI~1.TXT"), nullptr) << "the Win32 name wins over the DOS name";
  // The volume's own metadata files are not listed in the root; $Extend is the exception checked
  // next.
  EXPECT_EQ(Child(Root(), "$MFT"), nullptr);
  // $Extend is listed, as the folder of the metadata files under it.
  const RecordNode* extend = Child(Root(), "$Extend");
  ASSERT_NE(extend, nullptr);
  EXPECT_EQ(extend->Kind(), Directory);
  for (const char* name : {"$Quota", "$ObjId", "$Reparse"}) EXPECT_NE(Child(extend, name), nullptr) << name;
  // Orphans are collected in a folder called "$Fold" plus the parent's record number. $Extend is
  // record 11, so this folder would appear if its children had not found it.
  EXPECT_EQ(Child(Extra(), "$Fold11"), nullptr);
}

// Both names belong to one MFT record, and the tree holds one node for it. Which name and which
// folder win is left open, so the test adds up all four possibilities and expects 1.
TEST_F(NtfsImageTest, HardLinkedFileIsListedOnce) {
  const int inRoot = CountNamed(Root(), "link_b.txt") + CountNamed(Root(), "link_a.txt");
  const int inDocs = CountNamed(At(Root(), "docs"), "link_b.txt") + CountNamed(At(Root(), "docs"), "link_a.txt");
  EXPECT_EQ(inRoot + inDocs, 1);
}

// A deleted record still names its parent. The deleted folder "gone" still serves as a parent too,
// so inner.txt hangs below it and not in an orphan folder.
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
  // Parses the record afresh from its place on the device, using the offset and number stored in
  // the node.
  ASSERT_TRUE(ReadMftRecordInfo(s.context, handle, frag->recordOffset, frag->recordNumber, info));
  EXPECT_TRUE(info.hasAttributeList);
  EXPECT_FALSE(info.extensionRecords.empty());
  EXPECT_GT(info.runs.size(), 100u);
  std::string data;
  const uint64_t cluster = s.partition.clusterSize;
  // Run starts and lengths count clusters, and starts are relative to the partition, hence the
  // multiplication and the added partition offset.
  for (const Extent& run : info.runs) {
    std::string piece(run.length * cluster, '\0');
    // A run starting at cluster 0 is treated as a hole. Its zeros are still appended, since
    // leaving them out would shift all data after it.
    if (run.start != 0) {
      ASSERT_GT(ReadDevice(handle, piece.data(), static_cast<uint32_t>(piece.size()),
                           s.partition.startOffset + run.start * cluster),
                0u);
    }
    data += piece;
  }
  CloseDevice(handle);
  // Runs cover whole clusters, so the joined bytes may run past the end of the file and are cut to
  // its size.
  ASSERT_GE(data.size(), info.size);
  data.resize(info.size);
  std::string expected;
  // Block i is its number padded with spaces on the left to 1024 bytes; block 7 is 1023 spaces and
  // "7". As each block differs, a lost or swapped run shows up.
  for (int i = 0; i < 340; ++i) {
    std::string number = std::to_string(i);
    expected += std::string(1024 - number.size(), ' ') + number;
  }
  EXPECT_TRUE(data == expected);
}

TEST_F(NtfsImageTest, FragmentedFileIsSavedAndViewedByteForByte) {
  // frag.bin: hundreds of runs, its name and its data's tail in extension
  // records; saving and the viewer follow the same parse.
  Shared& s = *shared();
  const RecordNode* frag = Child(Root(), "frag.bin");
  ASSERT_NE(frag, nullptr);
  std::string text;
  for (int i = 0; i < 340; ++i) {
    const std::string number = std::to_string(i);
    text += std::string(1024 - number.size(), ' ') + number;
  }
  const std::vector<uint8_t> expected(text.begin(), text.end());
  test::TempDir out;
  test::RecordingSink log;
  s.context.logWindow = &log;
  SaveReport report;
  ASSERT_TRUE(SaveNode(s.context, *frag, out.path(), 0, frag->filterMark, report));
  std::vector<uint8_t> viewed;
  ASSERT_TRUE(ReadFileData(s.context, *frag, &viewed));
  // The context is shared by the suite while the log lives only in this test, so the pointer is
  // taken back before the log is destroyed.
  s.context.logWindow = nullptr;
  EXPECT_EQ(report.filesSaved, 1u);
  // Compared inside EXPECT_TRUE, so a mismatch does not print the whole file contents.
  EXPECT_TRUE(test::ReadFileBytes(out.File("frag.bin")) == expected);
  EXPECT_TRUE(viewed == expected);
  EXPECT_TRUE(log.logs.empty());
}

// The counts are lower bounds, because the tree holds more than the files written to the volume,
// such as deleted entries and those under $Extend.
TEST_F(NtfsImageTest, CountersAndExtentsDescribeTheVolume) {
  const MountContext& c = shared()->context;
  EXPECT_GT(c.filesFound, 340u);
  EXPECT_GE(c.directoriesFound, 5u);
  EXPECT_FALSE(c.mftExtents.empty()) << "kept for the parses of saving";
  // Orphans sit in folders named after their missing parent, so if there is anything here the
  // first entry is a folder.
  EXPECT_TRUE(Extra()->children.empty() || Extra()->children.front()->Kind() == Directory);
}

// A volume whose MFT outgrew record 0: ntfs-3g moved the rest of the
// $MFT's run list (and its name) into extension records. Made once per run.
class NtfsFragmentedMftTest : public ::testing::Test {
 protected:
  // The log is a member here because the context points to it from the mount until the suite ends.
  struct Shared {
    test::TempDir dir;
    DeviceInfo device;
    PartitionInfo partition;
    MountContext context;
    test::RecordingSink log;
    MountStatus status = MountStatus::NoTree;
    uint64_t files = 0;
    std::string skip;
  };
  static inline std::unique_ptr<Shared> shared_;

  static void SetUpTestSuite() {
    shared_ = std::make_unique<Shared>();
    Shared& s = *shared_;
    if (!test::IsRoot() || !test::HaveTool("mkntfs") || !test::HaveTool("ntfs-3g") ||
        test::Run("test -c /dev/fuse") != 0) {
      s.skip = "needs root, mkntfs, ntfs-3g and /dev/fuse";
      return;
    }
    std::string output;
    if (test::Run("sh " TESSALY_SOURCE_DIR "/tests/fixtures/make_ntfs_fragmented_mft.sh " + s.dir.File("v.img") +
                      " " + s.dir.path(),
                  &output) != 0) {
      s.skip = "image script failed: " + output;
      return;
    }
    const std::vector<uint8_t> count = test::ReadFileBytes(s.dir.File("count"));
    // std::stoull stops at the first character that is not a digit, so a line end after the number
    // does no harm.
    s.files = std::stoull(std::string(count.begin(), count.end()));
    s.device = test::ImageDevice(s.dir.File("v.img"));
    // The volume fills the whole image, from offset 0 to the device's size, with no partition
    // table before it.
    s.partition = test::DetectVolume(s.device, 0, s.device.sizeBytes);
    if (s.partition.fsName != "NTFS") {
      s.skip = "NTFS volume not recognised";
      return;
    }
    s.context.device = &s.device;
    s.context.partition = &s.partition;
    // Set before mounting, so that warnings of the mount itself are caught; the test expects none.
    s.context.logWindow = &s.log;
    s.status = MountNtfs(s.context);
  }
  static void TearDownTestSuite() { shared_.reset(); }

  void SetUp() override {
    if (!shared_->skip.empty()) GTEST_SKIP() << shared_->skip;
    ASSERT_EQ(shared_->status, MountStatus::Done);
  }
};

TEST_F(NtfsFragmentedMftTest, EveryFileIsListedAndNoExtensionRecord) {
  Shared& s = *shared_;
  // The fixture holds what the test is about: record 0 has an attribute
  // list and its $DATA continues elsewhere.
  DeviceHandle handle;
  handle.device = &s.device;
  ASSERT_TRUE(OpenDevice(handle));
  MftRecordInfo mft;
  ASSERT_TRUE(ReadMftRecordInfo(s.context, handle, s.partition.firstTableOffset, 0, mft));
  CloseDevice(handle);
  EXPECT_TRUE(mft.hasAttributeList);
  ASSERT_FALSE(mft.extensionRecords.empty());
  ASSERT_GT(s.files, 5000u);

  // The extents cover the whole $MFT.
  uint64_t covered = 0;
  // Extents are measured in bytes. Their sum must equal the size of $MFT exactly: less would mean
  // a lost piece, more a piece counted twice.
  for (const auto& [offset, extent] : s.context.mftExtents) covered += extent.length;
  EXPECT_EQ(covered, mft.size);
  EXPECT_GT(s.context.mftExtents.size(), 150u);

  const RecordNode* root = s.context.recordTree.Root();
  const RecordNode* fill = Child(root, "fill");
  ASSERT_NE(fill, nullptr);
  // The count alone would accept a duplicate in place of a lost file, so the names f0, f1 and so
  // on are checked one by one below.
  EXPECT_EQ(fill->children.size(), s.files);
  std::set<std::string> names;
  for (const RecordNode* c : fill->children) {
    names.insert(WideToUtf8(c->name));
    EXPECT_EQ(c->size, 900u);
    EXPECT_EQ(c->Kind(), File);
  }
  uint64_t missing = 0;
  for (uint64_t i = 0; i < s.files; ++i) missing += names.count("f" + std::to_string(i)) == 0;
  EXPECT_EQ(missing, 0u) << "files of the MFT's later pieces are lost";
  // Record 16 holds the $MFT's name: as a file of its own it would show
  // up as "$MFT" in the root.
  std::set<std::string> inRoot;
  for (const RecordNode* c : root->children) inRoot.insert(WideToUtf8(c->name));
  EXPECT_EQ(inRoot, (std::set<std::string>{"$Extend", "fill"}))
      << "only fill and $Extend: the extension records of $MFT are not listed";
  // Searches all nodes and not just the root, so an extension record listed in any folder would be
  // found.
  for (uint32_t number : mft.extensionRecords) {
    size_t nodes = 0;
    for (const auto& entry : s.context.recordTree.Nodes()) nodes += entry.second.recordNumber == number;
    EXPECT_EQ(nodes, 0u) << number;
  }
  EXPECT_TRUE(s.log.logs.empty());

  // The last file lies in the part of the MFT only the extension record
  // describes; its bytes read back.
  const RecordNode* last = Child(fill, "f" + std::to_string(s.files - 1));
  ASSERT_NE(last, nullptr);
  // Clusters times cluster size, divided by the record size, gives the records in the first run.
  // With 4 clusters of 4096 and records of 1024 that would be 16, numbers 0 to 15, so a greater
  // number lies past that run.
  EXPECT_GT(last->recordNumber, mft.runs.front().length * s.partition.clusterSize / s.partition.recordSize);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileData(s.context, *last, &bytes));
  // 899 spaces and a final "x" make up the 900 bytes each file has.
  std::string expected(899, ' ');
  expected += 'x';
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

}  // namespace
}  // namespace tessaly

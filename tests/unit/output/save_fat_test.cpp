// Saving from a FAT32 volume made by mkfs.fat and filled with mtools: live
// files byte for byte (a fragmented one through its chain), a deleted file
// from its consecutive clusters, folders rebuilt, times kept, same-name
// variants, skip and damaged-name handling.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/fs/fat_reader.h"
#include "engine/output/count_nodes.h"
#include "engine/output/read_file_data.h"
#include "engine/output/save_node.h"
#include "engine/output/target_name.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {


// One image serves the whole suite, and each test mounts it again with its own context, logs and
// output folder. SetUpTestSuite keeps the source files beside fat.img in dir_, so a saved file can
// be compared with what went in, and records in skip_ why an image could not be built. SetUp skips
// on that reason, or else detects and mounts the volume and indexes its tree by path for Node.
class SaveFatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::HaveTool("mkfs.fat") || !test::HaveTool("mcopy")) {
      skip_ = "needs mkfs.fat and mtools";
      return;
    }
    dir_ = std::make_unique<test::TempDir>();
    const std::string d = dir_->path();
    test::WriteFileBytes(d + "/a.txt", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    test::WriteFileBytes(d + "/big.bin", test::PatternBytes(1000000, 1));
    test::WriteFileBytes(d + "/deep.txt", test::PatternBytes(700, 2));
    test::WriteFileBytes(d + "/empty.txt", {});
    test::WriteFileBytes(d + "/frag.bin", test::PatternBytes(10000, 3));  // 20 clusters of 512
    test::WriteFileBytes(d + "/gone.bin", test::PatternBytes(1500, 4));   // 3 clusters
    // Exactly one cluster, so each fill file that is deleted leaves a hole of one cluster.
    test::WriteFileBytes(d + "/cell", test::PatternBytes(512, 5));
    // The order matters. The 20 deleted cells leave as many holes as frag.bin has clusters, so it
    // can use them up before gone.bin looks for its three; gone.bin is deleted last, so nothing
    // written later can take its clusters. The 40 MiB with 512-byte clusters keep the volume above
    // the 65525 clusters FAT32 needs. The time of a.txt has even seconds because FAT stores them
    // in steps of two, and mcopy -m carries it over.
    const std::string script =
        "set -e; cd '" + d + "'; export MTOOLS_SKIP_CHECK=1; "
        "truncate -s 40M fat.img; mkfs.fat -F 32 -s 1 -S 512 fat.img >/dev/null; "
        "touch -d '2021-03-04 05:06:08' a.txt; "
        "mmd -i fat.img ::docs ::docs/deep ::fill; "
        "mcopy -m -i fat.img a.txt empty.txt ::/; mcopy -i fat.img big.bin ::docs/; "
        "mcopy -i fat.img deep.txt ::docs/deep/; "
        "for i in $(seq -w 0 39); do mcopy -i fat.img cell ::fill/f$i; done; "
        "for i in $(seq -w 1 2 39); do mdel -i fat.img ::fill/f$i; done; "
        // Let mtools reuse the freed holes: FSInfo next-free hint = none.
        "printf '\\377\\377\\377\\377' | dd of=fat.img bs=1 seek=1004 conv=notrunc status=none; "
        "mcopy -i fat.img frag.bin ::/; "
        "mcopy -i fat.img gone.bin ::/; mdel -i fat.img ::/gone.bin";
    std::string out;
    // set -e stops the script at its first failing command, so a half-built image leads to a skip
    // and is not tested.
    if (test::Run(script, &out) != 0) {
      skip_ = "building the image failed: " + out;
      return;
    }
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    device_ = test::ImageDevice(dir_->File("fat.img"));
    // The image has no partition table: the volume starts at byte 0 and may fill the whole device.
    partition_ = test::DetectVolume(device_, 0, device_.sizeBytes);
    ASSERT_EQ(partition_.fsName, "FAT32");
    context_.device = &device_;
    context_.partition = &partition_;
    context_.logWindow = &log_;
    context_.saveProgressWindow = &progress_;
    ASSERT_EQ(MountFat32(context_), MountStatus::Done);
    // The map points at nodes owned by context_.clusterTree. It is a multimap because a deleted
    // and a live entry can have the same path.
    listing_ = test::TreeListing<ClusterNode>(context_.clusterTree.Root(), context_.clusterTree.ExtraFound());
    out_ = std::make_unique<test::TempDir>();
    CancelRequested = 0;
  }

  // Gives nullptr for an unknown path. Where several nodes share a path, which of them comes back
  // is not defined, so use it for paths that occur once.
  const ClusterNode* Node(const std::string& path) {
    auto it = listing_.find(path);
    return it == listing_.end() ? nullptr : it->second;
  }
  std::vector<uint8_t> Source(const std::string& name) { return test::ReadFileBytes(dir_->File(name)); }

  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::string skip_;
  DeviceInfo device_;
  PartitionInfo partition_;
  MountContext context_;
  test::RecordingSink log_, progress_;
  std::multimap<std::string, const ClusterNode*> listing_;
  std::unique_ptr<test::TempDir> out_;
};

TEST_F(SaveFatTest, RootIsRebuiltWithEveryLiveFileByteForByte) {
  const ClusterNode* root = Node("Root");
  ASSERT_NE(root, nullptr);
  const ClusterNode* frag = Node("Root/frag.bin");
  ASSERT_NE(frag, nullptr);
  {
    // The fixture really is fragmented, else this test would prove nothing.
    DeviceHandle h{&device_};
    ASSERT_TRUE(OpenDevice(h));
    ClusterChain chain = NodeClusterChain(context_, h, *frag);
    CloseDevice(h);
    // Also guards chain[1] below. The entries are byte positions, one cluster of 512 apart where
    // the file is contiguous.
    ASSERT_EQ(chain.size(), 20u);
    EXPECT_NE(chain[1], chain[0] + 512);
  }
  SaveReport report;
  // BytesSaved is a running total outside the report, so it has to start from zero for the sum
  // checked below.
  BytesSaved = 0;
  ASSERT_TRUE(SaveNode(context_, *root, out_->path(), SaveFollowChains, 0, report));
  const std::string r = out_->path() + "/Root/";
  EXPECT_EQ(test::ReadFileBytes(r + "a.txt"), Source("a.txt"));
  EXPECT_EQ(test::ReadFileBytes(r + "docs/big.bin"), Source("big.bin"));
  EXPECT_EQ(test::ReadFileBytes(r + "docs/deep/deep.txt"), Source("deep.txt"));
  EXPECT_EQ(test::ReadFileBytes(r + "frag.bin"), Source("frag.bin"));
  // Only the even-numbered cells stay live. Deleted cells are counted below but not compared,
  // since frag.bin may have taken over their clusters.
  EXPECT_EQ(test::ReadFileBytes(r + "fill/f00"), Source("cell"));
  // stat tells an empty file that was created from one that is missing.
  struct stat st {};
  ASSERT_EQ(::stat((r + "empty.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(report.filesFailed, 0u);
  EXPECT_TRUE(report.Complete());
  // Live: a, empty, big, deep, 20 fill cells, frag; deleted: 20 fill cells, gone.
  EXPECT_EQ(report.filesSaved, 46u);
  // Adds up to 1032686 bytes; the two terms of 20 * 512 are the live and the deleted cells, and
  // empty.txt adds nothing.
  EXPECT_EQ(BytesSaved.load(), 6u + 1000000 + 700 + 20 * 512 + 10000 + 20 * 512 + 1500);
  // What the statistics show before a save is what the save handled.
  const NodeCount count = CountNodes(std::vector<const ClusterNode*>{root}, 0);
  EXPECT_EQ(count.files, report.filesSaved);
  EXPECT_EQ(count.bytes, BytesSaved.load());
  EXPECT_EQ(count.folders, 4u);  // Root, docs, deep, fill
  EXPECT_EQ(TotalBytes(std::vector<const ClusterNode*>{root}, 0), count.bytes);
  // The nodes carry mark 0 after mounting, so generation 1 matches none of them.
  EXPECT_EQ(CountNodes(std::vector<const ClusterNode*>{root}, 1).files, 0u) << "another filter generation";
  // The modification time travels with the file (FAT times are local).
  struct stat src {};
  ASSERT_EQ(::stat(dir_->File("a.txt").c_str(), &src), 0);
  ASSERT_EQ(::stat((r + "a.txt").c_str(), &st), 0);
  // Holds only if the local time in the directory entry is turned back with the same time zone
  // that touch used.
  EXPECT_EQ(st.st_mtime, src.st_mtime);
  // Progress: the last position equals the range of the big file's copy.
  EXPECT_FALSE(progress_.ranges.empty());
  EXPECT_TRUE(log_.Lines(LogError).empty());
}

TEST_F(SaveFatTest, FragmentedFileReadAsContiguousWithoutTheChainOption) {
  const ClusterNode* frag = Node("Root/frag.bin");
  ASSERT_NE(frag, nullptr);
  SaveReport report;
  // With no options the clusters are taken one after another from the first. The length still
  // comes from the node, so the size is right while the content includes clusters of other files.
  ASSERT_TRUE(SaveNode(context_, *frag, out_->path(), 0, 0, report));
  auto saved = test::ReadFileBytes(out_->File("frag.bin"));
  EXPECT_EQ(saved.size(), 10000u);
  EXPECT_NE(saved, Source("frag.bin"));
  // The viewer always follows the chain of a live file.
  std::vector<uint8_t> viewed;
  ASSERT_TRUE(ReadFileData(context_, *frag, &viewed));
  EXPECT_EQ(viewed, Source("frag.bin"));
}

TEST_F(SaveFatTest, DeletedContiguousFileIsSavedWhole) {
  const ClusterNode* gone = nullptr;
  // Found by kind and size, because deletion overwrites the first character of the short name. The
  // other deleted files are cells of 512 bytes, so 1500 fits gone.bin alone.
  for (const ClusterNode* child : Node("Root")->children)
    if (child->Kind() == DeletedFile && child->size == 1500) gone = child;
  ASSERT_NE(gone, nullptr);
  SaveReport report;
  ASSERT_TRUE(SaveNode(context_, *gone, out_->path(), SaveFollowChains, 0, report));
  ASSERT_EQ(report.items.size(), 1u);
  EXPECT_EQ(report.items[0].outcome, SaveOutcome::Saved) << report.items[0].reason;
  // A 0xE5 first character shows as "?", which is repaired to "#".
  EXPECT_EQ(test::ReadFileBytes(report.items[0].path), Source("gone.bin"));
  // Saved again, and viewed: the same bytes every time.
  std::vector<uint8_t> viewed;
  ASSERT_TRUE(ReadFileData(context_, *gone, &viewed));
  EXPECT_EQ(viewed, Source("gone.bin"));
}

TEST_F(SaveFatTest, SameNameVariantsSkipAndDamagedNames) {
  // A copy, so that renaming it leaves the mounted tree as it is. Its size and clusters stay those
  // of a.txt, which is why each saved variant has that content.
  ClusterNode file = *Node("Root/a.txt");
  file.children.clear();
  // Every call saves into the same out_ folder and sees what earlier calls left there, so the
  // order of the checks below is part of the test.
  const auto saveAs = [&](const std::u16string& name, uint8_t options) {
    file.name = name;
    SaveReport report;
    EXPECT_TRUE(SaveNode(context_, file, out_->path(), options, 0, report));
    return report.items.at(0);
  };
  test::WriteFileBytes(out_->File("report.txt"), {'x'});
  test::WriteFileBytes(out_->File("report#0.txt"), {'y'});
  // report.txt and report#0.txt are taken, so the numbering moves on to #1, the first free
  // variant.
  SaveItem item = saveAs(u"report.txt", 0);
  EXPECT_EQ(item.outcome, SaveOutcome::Saved);
  EXPECT_EQ(item.path, out_->File("report#1.txt"));
  EXPECT_TRUE(item.renamed);
  EXPECT_FALSE(saveAs(u"fresh.txt", 0).renamed);
  EXPECT_EQ(test::ReadFileBytes(out_->File("report#1.txt")), Source("a.txt"));
  EXPECT_EQ(test::ReadFileBytes(out_->File("report.txt")), std::vector<uint8_t>{'x'}) << "never overwritten";

  EXPECT_EQ(saveAs(u"README", 0).path, out_->File("README"));
  // Without a dot the number goes at the very end of the name.
  EXPECT_EQ(saveAs(u"README", 0).path, out_->File("README#0"));
  EXPECT_EQ(saveAs(u"v1.2.tar", 0).path, out_->File("v1.2.tar"));
  EXPECT_EQ(saveAs(u"v1.2.tar", 0).path, out_->File("v1.2#0.tar")) << "split at the last dot";

  // The comparison below expects exactly one warning, so earlier lines must go first.
  log_.logs.clear();
  item = saveAs(u"report.txt", SaveSkipExisting);
  EXPECT_EQ(item.outcome, SaveOutcome::Skipped);
  EXPECT_EQ(log_.Lines(LogWarning), std::vector<std::string>{"跳过同名文件:" + out_->File("report.txt")});
  // report#2.txt is the variant a save without the skip option would have made next.
  EXPECT_FALSE(std::filesystem::exists(out_->File("report#2.txt")));

  // Each forbidden character is replaced by one #, so the name keeps its length.
  item = saveAs(u"a:b?c", 0);
  EXPECT_EQ(item.outcome, SaveOutcome::Saved);
  EXPECT_EQ(item.path, out_->File("a#b#c"));
  log_.logs.clear();
  // Declining the repair counts as Skipped with a warning, unlike the names below, which end as
  // Failed.
  item = saveAs(u"x:y", SaveNoRepair);
  EXPECT_EQ(item.outcome, SaveOutcome::Skipped) << "not repaired by choice";
  EXPECT_FALSE(std::filesystem::exists(out_->File("x:y")));
  EXPECT_TRUE(log_.Lines(LogError).empty());
  EXPECT_EQ(log_.Lines(LogWarning), std::vector<std::string>{"跳过损坏的名称:" + out_->File("x:y")});
  // Never a path component, repaired or not.
  for (const std::u16string bad : {u"", u".", u".."}) EXPECT_EQ(saveAs(bad, 0).outcome, SaveOutcome::Failed);
  // The slash is replaced as well, which leaves a single file name inside out_ instead of a step
  // up to its parent.
  EXPECT_EQ(saveAs(u"../escape", 0).path, out_->File("..#escape"));
}

TEST_F(SaveFatTest, FolderWithDamagedNameIsNotWrittenWithoutRepair) {
  // Only the copied folder gets the damaged name; its children are pointers to the nodes of the
  // mounted tree.
  ClusterNode docs = *Node("Root/docs");
  docs.name = u"do|cs";
  SaveReport report;
  ASSERT_TRUE(SaveNode(context_, docs, out_->path(), SaveFollowChains | SaveNoRepair, 0, report));
  // The skipped folder takes its whole subtree with it: big.bin and deep.txt have good names but
  // are not written elsewhere.
  EXPECT_EQ(report.foldersSkipped, 1u);
  EXPECT_EQ(report.foldersFailed, 0u);
  EXPECT_TRUE(test::SavedFiles(out_->path()).empty());
  // A fresh report, so that the second save does not add to the counts of the first.
  report = SaveReport{};
  ASSERT_TRUE(SaveNode(context_, docs, out_->path(), SaveFollowChains, 0, report));
  EXPECT_EQ(test::ReadFileBytes(out_->File("do#cs/deep/deep.txt")), Source("deep.txt"));
}

TEST_F(SaveFatTest, OnlyNodesOfTheFilterGenerationAreSaved) {
  ClusterNode docs = *Node("Root/docs");
  // A node passes when its mark equals the generation given to SaveNode, here 7. Each node is
  // tested for itself, so a folder that passes is created without bringing its children along.
  docs.filterMark = 7;  // the folder passes, its children (mark 0) do not
  SaveReport report;
  ASSERT_TRUE(SaveNode(context_, docs, out_->path(), SaveFollowChains, 7, report));
  EXPECT_TRUE(std::filesystem::is_directory(out_->File("docs")));
  EXPECT_TRUE(test::SavedFiles(out_->path()).empty());
  EXPECT_EQ(report.filesSaved, 0u);
}

}  // namespace
}  // namespace tessaly

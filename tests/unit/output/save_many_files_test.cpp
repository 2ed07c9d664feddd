// Saving a folder of hundreds of small files, a large file and a subfolder
// among them (the small files are written while the next ones are read):
// every file byte for byte with its time, report items and log lines in walk
// order, and existing names skipped or given variants where they stand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/fs/fat_reader.h"
#include "engine/output/save_node.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

// The count is split in halves of 150, so small files lie both before and after the big one in the
// folder. The second test names f250, so the count has to stay above 250.
constexpr int kSmallFiles = 300;

// The index is padded to three digits, so 7 gives "f007". The image script and the tests spell out
// f007, f100 and f250 in that form.
std::string SmallName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%03d", i);
  return name;
}

class SaveManyFilesTest : public ::testing::Test {
 protected:
  // The image is built once for the whole suite. A missing tool or a failed script leaves its
  // reason in skip_, which SetUp turns into a skip of each test.
  static void SetUpTestSuite() {
    if (!test::HaveTool("mkfs.fat") || !test::HaveTool("mcopy")) {
      skip_ = "needs mkfs.fat and mtools";
      return;
    }
    dir_ = std::make_unique<test::TempDir>();
    const std::string d = dir_->path();
    std::string first, second;
    for (int i = 0; i < kSmallFiles; ++i) {
      // Sizes run from 100 bytes for f000 to 11163 for f299, which is 1 to 22 clusters of 512
      // bytes. The tests make the expected bytes again from the same two arguments, so both places
      // must change together.
      test::WriteFileBytes(d + "/" + SmallName(i), test::PatternBytes(100 + 37 * i, i));
      (i < kSmallFiles / 2 ? first : second) += " " + SmallName(i);
    }
    test::WriteFileBytes(d + "/big.bin", test::PatternBytes(3 << 19, 9999));  // 1.5 MiB
    test::WriteFileBytes(d + "/inner.txt", test::PatternBytes(333, 7777));
    // Directory order: half the small files, the big one, a subfolder, the rest.
    const std::string script =
        "set -e; cd '" + d + "'; export MTOOLS_SKIP_CHECK=1; "
        "truncate -s 40M fat.img; mkfs.fat -F 32 -s 1 -S 512 fat.img >/dev/null; "
        "touch -d '2022-05-06 07:08:10' f007; "
        "mmd -i fat.img ::many; mcopy -m -i fat.img" + first + " ::many/; "
        "mcopy -i fat.img big.bin ::many/; mmd -i fat.img ::many/sub; mcopy -i fat.img inner.txt ::many/sub/; "
        "mcopy -i fat.img" + second + " ::many/";
    std::string out;
    if (test::Run(script, &out) != 0) skip_ = "building the image failed: " + out;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    device_ = test::ImageDevice(dir_->File("fat.img"));
    // The image has no partition table: the file system starts at byte 0 and fills the whole
    // device.
    partition_ = test::DetectVolume(device_, 0, device_.sizeBytes);
    ASSERT_EQ(partition_.fsName, "FAT32");
    context_.device = &device_;
    context_.partition = &partition_;
    context_.logWindow = &log_;
    ASSERT_EQ(MountFat32(context_), MountStatus::Done);
    // The listing points into the tree that the mount has just filled, so it can only be built
    // after mounting.
    listing_ = test::TreeListing<ClusterNode>(context_.clusterTree.Root(), context_.clusterTree.ExtraFound());
    // Each test saves into a folder of its own. Files left by another test would otherwise count
    // as existing names and change the outcomes.
    out_ = std::make_unique<test::TempDir>();
    CancelRequested = 0;
  }

  // Returns null when the folder is not listed. WalkOrder uses the result unchecked, so each test
  // asserts it first.
  const ClusterNode* Many() {
    auto it = listing_.find("Root/many");
    return it == listing_.end() ? nullptr : it->second;
  }
  // The target paths of the live entries below "many", in walk order.
  std::vector<std::string> WalkOrder(const std::string& target) {
    std::vector<std::string> paths;
    for (const ClusterNode* child : Many()->children) {
      // Entries of other kinds, deleted ones among them, are left out of the expected order.
      if (child->Kind() != File && child->Kind() != Directory) continue;
      const std::string path = target + "/many/" + WideToUtf8(child->name);
      if (child->Kind() == File) paths.push_back(path);
      // A subfolder's files take the place where the subfolder stands, ahead of the entries after
      // it. One level is enough, because "sub" holds no folders.
      if (child->Kind() == Directory)
        for (const ClusterNode* inner : child->children)
          if (inner->Kind() == File) paths.push_back(path + "/" + WideToUtf8(inner->name));
    }
    return paths;
  }
  // Folder items are dropped because WalkOrder lists files only; the order of the rest is kept.
  std::vector<std::string> ItemPaths(const SaveReport& report) {
    std::vector<std::string> paths;
    for (const SaveItem& item : report.items)
      if (!item.isFolder) paths.push_back(item.path);
    return paths;
  }

  static inline std::unique_ptr<test::TempDir> dir_;
  // Empty means that the image is ready.
  static inline std::string skip_;
  DeviceInfo device_;
  PartitionInfo partition_;
  test::MessageRecorder log_;
  MountContext context_;
  std::multimap<std::string, const ClusterNode*> listing_;
  std::unique_ptr<test::TempDir> out_;
};

TEST_F(SaveManyFilesTest, EveryFileSavedInWalkOrderWithItsBytesAndTime) {
  ASSERT_NE(Many(), nullptr);
  SaveReport report;
  ASSERT_TRUE(SaveNode(context_, *Many(), out_->path(), SaveFollowChains, 0, report));
  EXPECT_TRUE(report.Complete());
  // The two extra files are big.bin and sub/inner.txt.
  EXPECT_EQ(report.filesSaved, kSmallFiles + 2u);
  EXPECT_EQ(ItemPaths(report), WalkOrder(out_->path()));
  EXPECT_TRUE(log_.Messages().empty());

  const auto saved = test::SavedFiles(out_->path() + "/many");
  ASSERT_EQ(saved.size(), kSmallFiles + 2u);
  for (int i = 0; i < kSmallFiles; ++i) {
    auto it = saved.find(SmallName(i));
    ASSERT_NE(it, saved.end()) << SmallName(i);
    EXPECT_EQ(it->second, test::PatternBytes(100 + 37 * i, i)) << SmallName(i);
  }
  EXPECT_EQ(saved.at("big.bin"), test::PatternBytes(3 << 19, 9999));
  EXPECT_EQ(saved.at("sub/inner.txt"), test::PatternBytes(333, 7777));
  // f007 was copied with mcopy -m, which keeps its modification time. FAT stores that time in
  // steps of two seconds, so the even 10 seconds set by the script come through unrounded.
  // Comparing with the source file avoids a fixed number that would depend on the local time zone.
  struct stat src {}, st {};
  ASSERT_EQ(::stat(dir_->File("f007").c_str(), &src), 0);
  ASSERT_EQ(::stat((out_->path() + "/many/f007").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, src.st_mtime);
}

TEST_F(SaveManyFilesTest, ExistingNamesAreSkippedOrVariedWhereTheyStand) {
  ASSERT_NE(Many(), nullptr);
  const std::string many = out_->path() + "/many";
  // One name lies in the half before big.bin and one in the half after it, so skipping is checked
  // on both sides of the large file.
  ASSERT_EQ(test::Run("mkdir -p '" + many + "' && touch '" + many + "/f100' '" + many + "/f250'"), 0);

  SaveReport skipped;
  ASSERT_TRUE(SaveNode(context_, *Many(), out_->path(), SaveFollowChains | SaveSkipExisting, 0, skipped));
  EXPECT_EQ(skipped.filesSkipped, 2u);
  // A skipped file still has its item, at the place it would have had if saved.
  EXPECT_EQ(ItemPaths(skipped), WalkOrder(out_->path()));
  for (const SaveItem& item : skipped.items) {
    const bool taken = item.path == many + "/f100" || item.path == many + "/f250";
    EXPECT_EQ(item.outcome, taken ? SaveOutcome::Skipped : SaveOutcome::Saved) << item.path;
  }
  EXPECT_EQ(log_.Messages(), (std::vector<std::string>{"跳过同名文件:" + many + "/f100",
                                                       "跳过同名文件:" + many + "/f250"}));

  // Saved again without skipping: every name is taken now, so every file
  // gets the variant "#0", reported where the file stands.
  log_.Clear();
  // A fresh report keeps the items of the first save out of the comparison.
  SaveReport varied;
  ASSERT_TRUE(SaveNode(context_, *Many(), out_->path(), SaveFollowChains, 0, varied));
  std::vector<std::string> expected;
  for (const std::string& path : WalkOrder(out_->path())) {
    const size_t dot = path.rfind('.');
    // A dot counts only after the last slash, since a folder in the path may contain one too.
    // "big.bin" becomes "big#0.bin", while "f007" has no extension and becomes "f007#0".
    expected.push_back(dot != std::string::npos && dot > path.rfind('/') ? path.substr(0, dot) + "#0" + path.substr(dot)
                                                                         : path + "#0");
  }
  EXPECT_EQ(ItemPaths(varied), expected);
  // A renamed file counts as saved too, so the two totals agree when every file got a variant.
  EXPECT_EQ(varied.filesRenamed, varied.filesSaved);
  EXPECT_TRUE(varied.Complete());
  EXPECT_TRUE(log_.Messages().empty());
}

}  // namespace
}  // namespace tessaly

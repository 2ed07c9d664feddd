// The volume interface over the test disks of every file system the engine
// mounts: top folders, PATH lookup, node ids, filter marks, and saving through
// node handles, including the refusal to save onto the device being read.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/fs/mount.h"
#include "engine/fs/node_path.h"
#include "engine/output/volume_output.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"
#include "fixtures/test_volume.h"

namespace tessaly {
namespace {

using test::MountedTestVolume;
using test::TestFs;

// Runs each test once per file system on a mount of its own, so filter marks set by one test
// cannot reach another.
class VolumeTest : public ::testing::TestWithParam<TestFs> {
 protected:
  // A skip or a failed ASSERT here keeps the test body from running, which is why the bodies use
  // mounted_ without checking it.
  void SetUp() override {
    mounted_ = std::make_unique<MountedTestVolume>(GetParam());
    if (!mounted_->disk().error.empty()) GTEST_SKIP() << mounted_->disk().error;
    ASSERT_EQ(mounted_->error(), "");
    // This flag lives outside the fixture, so a value left by an earlier test in the same process
    // would otherwise carry over.
    CancelRequested = 0;
  }
  MountedVolume& Volume() { return mounted_->volume(); }
  std::vector<uint8_t> Source(const std::string& name) { return mounted_->disk().Source(name); }

  std::unique_ptr<MountedTestVolume> mounted_;
};

// Gives the parameter part of the test names, so a result shows its file system instead of an
// index.
std::string FsName(const ::testing::TestParamInfo<TestFs>& info) { return test::TestFsName(info.param); }

TEST_P(VolumeTest, TopFoldersAreRootAndExtraFoundFiles) {
  const std::vector<NodeRef> tops = TopFolders(Volume());
  ASSERT_EQ(tops.size(), 2u);
  EXPECT_EQ(tops[0].Name(), u"Root");
  EXPECT_EQ(tops[1].Name(), u"Extra Found Files");
  for (NodeRef top : tops) {
    EXPECT_TRUE(IsTopFolder(Volume(), top));
    EXPECT_TRUE(top.IsDirectory());
  }
  EXPECT_FALSE(IsTopFolder(Volume(), mounted_->Find("Root/docs")));
  const std::vector<NodeAtPath> paths = TopFolderPaths(Volume());
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].path, "Root");
  EXPECT_EQ(paths[1].path, "Extra Found Files");
}

TEST_P(VolumeTest, KnownFileIsFoundWithAndWithoutTheLeadingRoot) {
  const std::vector<NodeAtPath> full = FindPath(Volume(), "Root/docs/readme.txt");
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].path, "Root/docs/readme.txt");
  EXPECT_EQ(full[0].node.Name(), u"readme.txt");
  EXPECT_EQ(full[0].node.Kind(), File);
  EXPECT_EQ(full[0].node.Size(), Source("readme.txt").size());
  // Without the leading "Root" the same node is found, and the path reported is still the full
  // one.
  const std::vector<NodeAtPath> bare = FindPath(Volume(), "docs/readme.txt");
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].node, full[0].node);
  EXPECT_EQ(bare[0].path, "Root/docs/readme.txt");
  EXPECT_EQ(PathOf(Volume(), full[0].node), "Root/docs/readme.txt");
  EXPECT_NE(mounted_->Find("docs/sub/deep.bin"), NodeRef());
  EXPECT_TRUE(FindPath(Volume(), "Root/docs/missing.txt").empty());
  // A path that goes on below a file finds nothing; it does not fall back to the file itself.
  EXPECT_TRUE(FindPath(Volume(), "Root/docs/readme.txt/below").empty());
}

TEST_P(VolumeTest, CaseIsIgnoredOnlyWhenExactlyOneEntryMatches) {
  // One entry matches ignoring case: found, listed under its own name.
  const std::vector<NodeAtPath> upper = FindPath(Volume(), "DOCS/README.TXT");
  ASSERT_EQ(upper.size(), 1u);
  EXPECT_EQ(upper[0].path, "Root/docs/readme.txt");
  // A live and a deleted file whose names differ in case only: each exact
  // name finds its own entry, any other spelling finds none.
  const NodeRef live = mounted_->Find("case/TWIN NAME.TXT");
  const NodeRef deleted = mounted_->Find("case/Twin Name.txt");
  ASSERT_TRUE(live);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(live.Kind(), File);
  EXPECT_EQ(deleted.Kind(), DeletedFile);
  EXPECT_EQ(live.Size(), Source("twin-live.txt").size());
  EXPECT_EQ(deleted.Size(), Source("twin-deleted.txt").size());
  EXPECT_TRUE(FindPath(Volume(), "case/twin name.txt").empty());
  // "CASE" has a single match and can be followed, but the last part fits both twins when case is
  // ignored and neither exactly, so there is no result.
  EXPECT_TRUE(FindPath(Volume(), "Root/CASE/Twin NAME.txt").empty());
}

// Ids have to depend on the volume and not on the mount, so that an id taken from one mount names
// the same entry in the next.
TEST_P(VolumeTest, NodeIdsRoundTripAndStayTheSameOnAnotherMount) {
  // Every node of the tree: its id gives it back.
  std::vector<NodeRef> pending = TopFolders(Volume());
  size_t seen = 0;
  // Walks the tree with an explicit stack. The limit of 10000 nodes ends the test even if the tree
  // should contain a loop.
  while (!pending.empty() && seen < 10000) {
    const NodeRef node = pending.back();
    pending.pop_back();
    ++seen;
    const uint64_t id = NodeId(Volume(), node);
    // UINT64_MAX is the id of the null node, so no real node may have it.
    ASSERT_NE(id, UINT64_MAX) << PathOf(Volume(), node);
    EXPECT_EQ(NodeById(Volume(), id), node) << PathOf(Volume(), node);
    for (size_t i = 0; i < node.ChildCount(); ++i) pending.push_back(node.Child(i));
  }
  // Guards against a walk that passes because it met hardly any nodes.
  EXPECT_GE(seen, 8u);
  EXPECT_EQ(NodeId(Volume(), NodeRef()), UINT64_MAX);
  EXPECT_EQ(NodeById(Volume(), UINT64_MAX), NodeRef());

  // The second mount has its own nodes, so the two trees are compared by id and path and not by
  // NodeRef.
  MountedTestVolume again(GetParam());
  ASSERT_EQ(again.error(), "");
  for (const char* path : {"Root", "Extra Found Files", "Root/docs", "Root/docs/readme.txt", "Root/docs/sub/deep.bin",
                           "Root/case/TWIN NAME.TXT", "Root/case/Twin Name.txt"}) {
    const NodeRef first = mounted_->Find(path);
    const NodeRef second = again.Find(path);
    ASSERT_TRUE(first && second) << path;
    const uint64_t id = NodeId(Volume(), first);
    EXPECT_EQ(NodeId(again.volume(), second), id) << path;
    EXPECT_EQ(PathOf(again.volume(), NodeById(again.volume(), id)), path);
  }
}

TEST_P(VolumeTest, ApplyFilterMarksWhatIsShownReports) {
  const NodeRef root = mounted_->Find("Root");
  const NodeRef docs = mounted_->Find("Root/docs");
  const NodeRef readme = mounted_->Find("Root/docs/readme.txt");
  const NodeRef deep = mounted_->Find("Root/docs/sub/deep.bin");
  const NodeRef caseFolder = mounted_->Find("Root/case");
  ASSERT_TRUE(root && docs && readme && deep && caseFolder);
  // A fresh mount shows everything.
  EXPECT_EQ(Generation(Volume()), 0u);
  for (NodeRef node : {root, docs, readme, deep, caseFolder}) EXPECT_TRUE(IsShown(Volume(), node));

  FilterSettings settings;
  settings.nameMode = NameExact;
  // The file is called readme.txt, so this also shows that NameExact ignores case.
  settings.pattern = u"README.TXT";
  // Differs from the 0 of a fresh mount, so the check after ApplyFilter can tell that the new
  // settings were taken over.
  settings.generation = 1;
  ApplyFilter(Volume(), settings);
  EXPECT_EQ(Generation(Volume()), 1u);
  EXPECT_TRUE(IsShown(Volume(), readme));
  EXPECT_TRUE(IsShown(Volume(), docs)) << "a folder above a shown entry is shown";
  EXPECT_TRUE(IsShown(Volume(), root));
  EXPECT_FALSE(IsShown(Volume(), deep));
  EXPECT_FALSE(IsShown(Volume(), mounted_->Find("Root/docs/sub")));
  EXPECT_FALSE(IsShown(Volume(), caseFolder));
  // The sibling folder "case" is gone from the list because nothing below it matches.
  EXPECT_EQ(ShownChildren(Volume(), root), std::vector<NodeRef>{docs});
  EXPECT_EQ(ShownChildren(Volume(), docs), std::vector<NodeRef>{readme});
  // Counting and saving take what is shown.
  const NodeCount count = CountNodes(Volume(), {root});
  EXPECT_EQ(count.files, 1u);
  EXPECT_EQ(count.bytes, Source("readme.txt").size());
  EXPECT_FALSE(IsShown(Volume(), NodeRef()));
}

TEST_P(VolumeTest, SaveNodeWritesTheKnownBytes) {
  test::TempDir out;
  const uint8_t options = SaveOptionsFor(mounted_->partition(), false, false);
  SaveReport report;
  ASSERT_TRUE(SaveNode(Volume(), mounted_->Find("Root/docs"), out.path(), options, report));
  EXPECT_EQ(test::ReadFileBytes(out.File("docs/readme.txt")), Source("readme.txt"));
  EXPECT_EQ(test::ReadFileBytes(out.File("docs/sub/deep.bin")), Source("deep.bin"));
  // The folders docs and sub are saved as well but do not count as files.
  EXPECT_EQ(report.filesSaved, 2u);
  EXPECT_EQ(report.filesFailed, 0u);

  // The deleted twin and the live one: each its own bytes, saved and viewed.
  for (const auto& [path, source] : {std::pair<const char*, const char*>{"case/Twin Name.txt", "twin-deleted.txt"},
                                     {"case/TWIN NAME.TXT", "twin-live.txt"}}) {
    const NodeRef node = mounted_->Find(path);
    ASSERT_TRUE(node) << path;
    // The twins' names differ only in case, so each gets its own folder; on a target that ignores
    // case they would otherwise collide.
    test::TempDir one;
    SaveReport single;
    ASSERT_TRUE(SaveNode(Volume(), node, one.path(), options, single)) << path;
    ASSERT_EQ(single.items.size(), 1u) << path;
    EXPECT_EQ(single.items[0].outcome, SaveOutcome::Saved) << path << ": " << single.items[0].reason;
    // Reads from the path in the report, so the test does not depend on the name SaveNode chose
    // for the output.
    EXPECT_EQ(test::ReadFileBytes(single.items[0].path), Source(source)) << path;
    std::vector<uint8_t> viewed;
    // ReadFileData is the viewing route and must give the same bytes as saving.
    ASSERT_TRUE(ReadFileData(Volume(), node, &viewed)) << path;
    EXPECT_EQ(viewed, Source(source)) << path;
  }
  EXPECT_TRUE(mounted_->log().Lines(LogError).empty());
}

// The partition of a test disk on a read-only loop device, mounted read-only
// through its FUSE driver. The destructor unmounts, waits for the driver and
// detaches the loop device.
class ReadOnlyFuseMount {
 public:
  // Stops at the first step that fails and leaves the reason in error_. The members filled up to
  // then tell the destructor what there is to undo.
  ReadOnlyFuseMount(const test::TestDisk& disk, TestFs fs, const std::string& mountPoint) : mountPoint_(mountPoint) {
    std::string out;
    // The offset and size limit make the loop device show just the partition, and --show prints
    // the name of the device that -f picked, which becomes loop_.
    if (test::Run("losetup -r -f --show -o " + std::to_string(disk.partitionStart) + " --sizelimit " +
                      std::to_string(disk.partitionSize) + " '" + disk.image + "'",
                  &out) != 0) {
      error_ = "losetup: " + out;
      return;
    }
    loop_ = out.substr(0, out.find('\n'));
    test::Run("mkdir -p '" + mountPoint_ + "'");
    // The options -d and no_detach keep the drivers in the foreground. If they went to the
    // background themselves, the process id from "$!" would be that of a process that has already
    // ended.
    const std::string driver = fs == TestFs::Exfat ? "mount.exfat-fuse -d -o ro " : "ntfs-3g -o ro,no_detach ";
    // The status is that of echo, not of the driver, so a driver that fails to start is noticed
    // only by the wait for the mount point below. Sending its output to /dev/null leaves the
    // process id alone in the captured text.
    if (test::Run(driver + loop_ + " '" + mountPoint_ + "' >/dev/null 2>&1 & echo $!", &out) != 0) {
      error_ = "FUSE driver: " + out;
      return;
    }
    pid_ = out.substr(0, out.find('\n'));
    // Polls 200 times at 0.05 seconds, so it gives up after about 10 seconds.
    mounted_ =
        test::Run("for i in $(seq 200); do mountpoint -q '" + mountPoint_ + "' && exit 0; sleep 0.05; done; exit 1") == 0;
    if (!mounted_) error_ = "the FUSE driver did not mount";
  }
  // The order matters: the driver has the loop device open until it exits, and it exits after the
  // unmount, so the device is detached last.
  ~ReadOnlyFuseMount() {
    if (mounted_) test::Run("umount '" + mountPoint_ + "'");
    // Signal 0 does not touch the process; it just tests whether it still exists. This wait is
    // also limited to about 10 seconds.
    if (!pid_.empty()) test::Run("for i in $(seq 200); do kill -0 " + pid_ + " 2>/dev/null || exit 0; sleep 0.05; done");
    if (!loop_.empty()) test::Run("losetup -d " + loop_);
  }
  const std::string& error() const { return error_; }

 private:
  // An empty loop_ or pid_ means that step was not reached, and the destructor leaves it out.
  std::string mountPoint_, loop_, pid_, error_;
  bool mounted_ = false;
};

TEST_P(VolumeTest, SavingOntoTheDeviceBeingReadIsRefused) {
  // This machine's kernel has no FAT driver and no FUSE one is installed.
  if (GetParam() == TestFs::Fat16 || GetParam() == TestFs::Fat32)
    GTEST_SKIP() << "no driver here mounts FAT from a loop device";
  if (!test::IsRoot() || !test::HaveTool("losetup")) GTEST_SKIP() << "needs root and losetup";
  test::TempDir dir;
  // Declared after dir so that it is destroyed first: the file system is unmounted before the
  // temporary folder holding the mount point goes away.
  ReadOnlyFuseMount mount(mounted_->disk(), GetParam(), dir.File("mnt"));
  ASSERT_EQ(mount.error(), "");
  // This folder does not exist yet, so the refusal has to be worked out from where the path lies
  // and must come before anything is created.
  const std::string target = dir.File("mnt/saved");
  SaveReport report;
  EXPECT_FALSE(SaveNode(Volume(), mounted_->Find("Root/docs"), target, 0, report));
  // The whole request is refused as one item, although docs holds two files.
  ASSERT_EQ(report.items.size(), 1u);
  EXPECT_EQ(report.items[0].outcome, SaveOutcome::Failed);
  EXPECT_EQ(report.items[0].reason, "lies on the device being read");
  EXPECT_EQ(mounted_->log().Lines(LogError),
            std::vector<std::string>{"Save file: " + target + " lies on the device being read"});
  EXPECT_FALSE(std::filesystem::exists(target));
}

// Runs the whole suite for each entry of kTestFileSystems; a file system added there has to
// provide the same folders and files that these tests look up.
INSTANTIATE_TEST_SUITE_P(FileSystems, VolumeTest, ::testing::ValuesIn(test::kTestFileSystems), FsName);

}  // namespace
}  // namespace tessaly

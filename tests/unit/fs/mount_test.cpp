// The one mounting entry point: the reader is chosen by the file-system name,
// and a partition no reader fits yields no tree, an emptied context and one
// line saying why.
#include <gtest/gtest.h>

#include "engine/fs/mount.h"
#include "fixtures/test_support.h"
#include "fixtures/test_volume.h"

namespace tessaly {
namespace {

TEST(MountPartition, FileSystemsWithoutReaderGiveNoTreeAndAnEmptyContext) {
  DeviceInfo device;
  device.displayName = "image";
  struct Case {
    const char* fsName;
    const char* reason;
  } cases[] = {
      {"EXT4", "file system EXT4 cannot be mounted"},
      {"HFS+", "file system HFS+ cannot be mounted"},
      {"Unknown", "file system Unknown cannot be mounted"},
      {"filetype", "file system filetype cannot be mounted"},
      {"ntfs", "file system ntfs cannot be mounted"},  // names compare case-sensitively
      {"", "file system (none) cannot be mounted"},
  };
  for (const Case& c : cases) {
    PartitionInfo partition;
    partition.fsName = c.fsName;
    MountContext context;
    context.device = &device;
    context.partition = &partition;
    // Left-overs of an earlier mount must not survive.
    context.clusterTree.Insert(2, ClusterNode{});
    context.recordTree.Insert(0, RecordNode{});
    context.filesFound = 7;
    std::string reason;
    EXPECT_EQ(MountPartition(context, &reason), MountStatus::NoTree) << c.fsName;
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(context.clusterTree.Size(), 0u) << c.fsName;
    EXPECT_EQ(context.recordTree.Size(), 0u) << c.fsName;
    EXPECT_EQ(context.filesFound, 0u) << c.fsName;
  }
  MountContext none;
  std::string reason;
  EXPECT_EQ(MountPartition(none, &reason), MountStatus::DeviceNotOpened);
  EXPECT_FALSE(reason.empty());
}

TEST(PartitionRules, WhichPartitionsHaveAFileTree) {
  // A partition tab opens for the file systems a reader exists for and for
  // the carved-files pseudo-partition; never for other or miscased names.
  const struct {
    const char* fsName;
    bool fileTree;
  } cases[] = {{"NTFS", true}, {"FAT32", true}, {"FAT16", true}, {"EXFAT", true}, {"FILETYPE", true},
               {"HFS", false}, {"EXT4", false}, {"ntfs", false}, {"", false}};
  for (const auto& c : cases) {
    PartitionInfo partition;
    partition.fsName = c.fsName;
    EXPECT_EQ(HasFileTree(partition), c.fileTree) << c.fsName;
  }
}

// Each file system's volume goes into the tree of its form, and the other
// tree stays empty.
class MountPartitionOnTestDisk : public ::testing::TestWithParam<test::TestFs> {};

TEST_P(MountPartitionOnTestDisk, VolumeIsMountedIntoTheTreeOfItsForm) {
  test::MountedTestVolume opened(GetParam());
  if (!opened.disk().error.empty()) GTEST_SKIP() << opened.disk().error;
  ASSERT_EQ(opened.error(), "");
  DeviceInfo device = opened.device();
  PartitionInfo partition = opened.partition();
  ASSERT_EQ(partition.fsName, test::TestFsName(GetParam()));
  const bool ntfs = GetParam() == test::TestFs::Ntfs;
  MountContext context;
  context.device = &device;
  context.partition = &partition;
  std::string reason = "stale";
  ASSERT_EQ(MountPartition(context, &reason), MountStatus::Done);
  EXPECT_EQ(reason, "");
  EXPECT_EQ(UsesRecordTree(partition.fsName), ntfs);
  const NodeRef root = ntfs ? NodeRef(context.recordTree.Root()) : NodeRef(context.clusterTree.Root());
  ASSERT_TRUE(root);
  auto child = [](NodeRef folder, const std::u16string& name) {
    for (size_t i = 0; i < folder.ChildCount(); ++i)
      if (folder.Child(i).Name() == name) return folder.Child(i);
    return NodeRef();
  };
  const NodeRef readme = child(child(root, u"docs"), u"readme.txt");
  ASSERT_TRUE(readme);
  EXPECT_EQ(readme.Size(), opened.disk().Source("readme.txt").size());
  EXPECT_EQ(ntfs ? context.clusterTree.Size() : context.recordTree.Size(), 0u);

  // A device that cannot be opened: the reader's own failure, said in one line.
  test::TempDir dir;
  DeviceInfo missing = test::ImageDevice(dir.File("missing.img"));
  context.device = &missing;
  EXPECT_EQ(MountPartition(context, &reason), MountStatus::DeviceNotOpened);
  EXPECT_NE(reason.find("cannot be opened"), std::string::npos) << reason;
  EXPECT_EQ(context.clusterTree.Size(), 0u);
  EXPECT_EQ(context.recordTree.Size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, MountPartitionOnTestDisk, ::testing::ValuesIn(test::kTestFileSystems),
                         [](const auto& info) { return std::string(test::TestFsName(info.param)); });

}  // namespace
}  // namespace tessaly

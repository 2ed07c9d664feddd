// The one mounting entry point: the reader is chosen by the file-system name,
// and a partition no reader fits yields no tree, an emptied context and one
// line saying why.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/fs/mount.h"
#include "fixtures/fat_image_builder.h"
#include "fixtures/test_support.h"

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
      {"FILETYPE", "file system FILETYPE cannot be mounted"},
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

TEST(MountPartition, Fat16VolumeIsMountedIntoTheClusterTree) {
  if (!test::HaveTool("mkfs.fat") || !test::HaveTool("mcopy")) GTEST_SKIP() << "mkfs.fat or mtools missing";
  test::TempDir dir;
  ASSERT_EQ(test::Run("cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 && mkfs.fat -F 16 -C img 16384 >/dev/null"
                      " && printf abc > a.txt && mcopy -i img a.txt ::/A.TXT"),
            0);
  DeviceInfo device = test::ImageDevice(dir.File("img"));
  PartitionInfo partition = test::FatPartitionOf(dir.File("img"));
  ASSERT_EQ(partition.fsName, "FAT16");
  MountContext context;
  context.device = &device;
  context.partition = &partition;
  std::string reason = "stale";
  ASSERT_EQ(MountPartition(context, &reason), MountStatus::Done);
  EXPECT_EQ(reason, "");
  EXPECT_FALSE(UsesRecordTree(partition.fsName));
  ASSERT_NE(context.clusterTree.Root(), nullptr);
  const auto& children = context.clusterTree.Root()->children;
  EXPECT_TRUE(std::any_of(children.begin(), children.end(),
                          [](const ClusterNode* n) { return n->name == u"A.TXT" && n->size == 3; }));
  EXPECT_EQ(context.recordTree.Size(), 0u);

  // A device that cannot be opened: the reader's own failure, said in one line.
  DeviceInfo missing = test::ImageDevice(dir.File("missing.img"));
  context.device = &missing;
  EXPECT_EQ(MountPartition(context, &reason), MountStatus::DeviceNotOpened);
  EXPECT_NE(reason.find("cannot be opened"), std::string::npos) << reason;
  EXPECT_EQ(context.clusterTree.Size(), 0u);
}

}  // namespace
}  // namespace tessaly

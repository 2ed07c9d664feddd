// The carved-files tree of a mounted "FILETYPE" partition: folders of at most
// 1000 files per type, names, sizes from the header or the next hit or the
// range end, and the order of the folders under "Root".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fs/carved_tree_build.h"
#include "engine/fs/mount.h"
#include "engine/scan/carve.h"
#include "fixtures/save_fixture.h"

namespace tessaly {
namespace {

class CarveTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CancelRequested = 0;
    device_.displayName = "disk";
    device_.sizeBytes = 64 * 1024 * 1024;
    partition_.fsName = "FILETYPE";
    partition_.startOffset = 0;
    partition_.sizeBytes = 32 * 1024 * 1024;
    context_.device = &device_;
    context_.partition = &partition_;
    context_.progressWindow = &progress_;
  }
  void TearDown() override { CancelRequested = 0; }

  const CarvedNode& Mount() {
    std::string reason = "stale";
    EXPECT_EQ(MountPartition(context_, &reason), MountStatus::Done);
    EXPECT_EQ(reason, "");
    EXPECT_TRUE(IsMountableFileSystem("FILETYPE"));
    EXPECT_NE(context_.carvedTree.root, nullptr);
    return *context_.carvedTree.root;
  }
  static std::vector<std::string> Names(const CarvedNode& folder) {
    std::vector<std::string> names;
    for (const CarvedNode* child : folder.children) names.push_back(WideToUtf8(child->name));
    return names;
  }

  DeviceInfo device_;
  PartitionInfo partition_;
  MountContext context_;
  test::MessageRecorder progress_;
};

TEST_F(CarveTreeTest, FolderOfAThousandIsFiledAsSoonAsTheNextHitArrives) {
  // 1001 JPEGs, then 1001 PNGs, then one PDF; all 512 bytes apart.
  uint64_t offset = 0;
  for (int i = 0; i < 1001; ++i, offset += 512) device_.carvedFiles[offset] = {FileTypeJpg, 0};
  for (int i = 0; i < 1001; ++i, offset += 512) device_.carvedFiles[offset] = {FileTypePng, 0};
  device_.carvedFiles[offset] = {FileTypePdf, 0};

  const CarvedNode& root = Mount();
  EXPECT_EQ(WideToUtf8(root.name), "Root");
  EXPECT_EQ(root.kind, CarvedFolder);
  // Full folders in the order they filled, then the open ones by type id.
  EXPECT_EQ(Names(root), std::vector<std::string>({"JPG0", "PNG0", "JPG1", "PNG1", "PDF0"}));
  const CarvedNode& jpg0 = *root.children[0];
  ASSERT_EQ(jpg0.children.size(), 1000u);
  EXPECT_EQ(WideToUtf8(jpg0.children[0]->name), "0.JPG");
  EXPECT_EQ(WideToUtf8(jpg0.children[999]->name), "999.JPG");
  EXPECT_EQ(jpg0.children[999]->offset, 999u * 512);
  const CarvedNode& jpg1 = *root.children[2];
  ASSERT_EQ(jpg1.children.size(), 1u);
  EXPECT_EQ(WideToUtf8(jpg1.children[0]->name), "0.JPG");
  EXPECT_EQ(jpg1.children[0]->offset, 1000u * 512);
  EXPECT_EQ(jpg1.children[0]->size, 512u);  // up to the first PNG
  EXPECT_EQ(jpg1.children[0]->kind, CarvedFile);
  EXPECT_EQ(progress_.ranges, std::vector<uint32_t>({2003}));
  EXPECT_EQ(progress_.steps, 2003u);
}

TEST_F(CarveTreeTest, SizesComeFromTheHeaderTheNextHitOrTheRangeEnd) {
  partition_.startOffset = 1024 * 1024;
  partition_.sizeBytes = 8 * 1024 * 1024;  // range ends at 9 MiB
  device_.carvedFiles[1024 * 1024] = {FileTypeBmp, 70000};        // header size
  device_.carvedFiles[1024 * 1024 + 4096] = {FileTypeJpg, 0};     // to the next hit
  device_.carvedFiles[1024 * 1024 + 20480] = {FileTypeZip, 0};    // to the range end
  const CarvedNode& root = Mount();
  ASSERT_EQ(Names(root), std::vector<std::string>({"JPG0", "BMP0", "ZIP0"}));
  EXPECT_EQ(root.children[1]->children[0]->size, 70000u);
  EXPECT_EQ(WideToUtf8(root.children[1]->children[0]->name), "0.BMP");
  EXPECT_EQ(root.children[0]->children[0]->size, 20480u - 4096u);
  EXPECT_EQ(root.children[2]->children[0]->size, 9u * 1024 * 1024 - (1024 * 1024 + 20480));
  EXPECT_EQ(WideToUtf8(root.children[2]->children[0]->name), "0.ZIP");
}

TEST_F(CarveTreeTest, SizesNeverReachPastTheDeviceEnd) {
  device_.sizeBytes = 10 * 1024 * 1024;
  partition_.sizeBytes = 4 * 1024 * 1024;
  // A header claiming 4 GiB, and the last hit lying past this partition's
  // range (found by a run over another range).
  device_.carvedFiles[4096] = {FileTypeAvi, 0xFFFFFFFFull + 8};
  device_.carvedFiles[6 * 1024 * 1024] = {FileTypePng, 0};
  // A type number no table knows (a damaged scan information file): not
  // listed, but it still ends the hit before it.
  device_.carvedFiles[8 * 1024 * 1024] = {77, 0};
  device_.carvedFiles[9 * 1024 * 1024] = {FileTypeGif, 0};
  const CarvedNode& root = Mount();
  ASSERT_EQ(Names(root), std::vector<std::string>({"PNG0", "GIF0", "AVI0"}));
  EXPECT_EQ(root.children[2]->children[0]->size, 10u * 1024 * 1024 - 4096);
  EXPECT_EQ(root.children[0]->children[0]->size, 2u * 1024 * 1024);
  EXPECT_EQ(root.children[1]->children[0]->size, 1u * 1024 * 1024);
  EXPECT_EQ(progress_.steps, 4u);
}

TEST_F(CarveTreeTest, NothingCarvedGivesAnEmptyRootAndAMountReplacesTheLastTree) {
  const CarvedNode& empty = Mount();
  EXPECT_TRUE(empty.children.empty());
  device_.carvedFiles[0] = {FileTypeRtf, 0};
  const CarvedNode& root = Mount();
  ASSERT_EQ(Names(root), std::vector<std::string>({"RTF0"}));
  EXPECT_EQ(WideToUtf8(root.children[0]->children[0]->name), "0.RTF");
  EXPECT_EQ(root.children[0]->children[0]->size, 32u * 1024 * 1024);
  EXPECT_EQ(context_.carvedTree.nodes.size(), 3u);  // Root, RTF0, 0.RTF
  EXPECT_EQ(context_.clusterTree.Size(), 0u);
  EXPECT_EQ(context_.recordTree.Size(), 0u);
}

}  // namespace
}  // namespace tessaly

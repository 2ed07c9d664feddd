// The exFAT reader on hand-built volumes: unusual entry sets, directories at
// reserved clusters, absurd lengths, clusters beyond the volume, cyclic
// chains, origins that are not mounted, failed opens and reads.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/fs/exfat_reader.h"
#include "fixtures/exfat_fixture.h"
#include "fixtures/exfat_image_builder.h"
#include "fixtures/recording_sink.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

using test::ExfatImageBuilder;
using test::ExfatSetFields;

class ExfatDamageTest : public ::testing::Test {
 protected:
  // Saves the built volume and mounts it.
  MountStatus Mount(const ExfatImageBuilder& b, PartitionInfo partition) {
    image_ = dir_.File("vol.img");
    EXPECT_TRUE(b.Save(image_));
    device_ = test::ImageDevice(image_);
    partition_ = partition;
    context_.device = &device_;
    context_.partition = &partition_;
    context_.logWindow = &log_;
    const MountStatus status = MountExfat(context_);
    listing_ = test::ExfatListing(context_.clusterTree);
    return status;
  }
  MountStatus Mount(const ExfatImageBuilder& b) { return Mount(b, b.Partition()); }

  const ClusterNode* At(const std::string& path) const {
    auto it = listing_.find(path);
    return it == listing_.end() ? nullptr : it->second;
  }

  ClusterChain DataChain(const ClusterNode& node) {
    DeviceHandle h;
    h.device = &device_;
    EXPECT_TRUE(OpenDevice(h));
    ClusterChain chain = ExfatDataChain(context_, h, node);
    CloseDevice(h);
    return chain;
  }

  test::TempDir dir_;
  std::string image_;
  DeviceInfo device_;
  PartitionInfo partition_;
  MountContext context_;
  test::RecordingSink log_;
  std::map<std::string, const ClusterNode*> listing_;
};

const std::vector<uint32_t> kRoot{4};

TEST_F(ExfatDamageTest, EntrySetsAreReadAsTheirSecondaryCountSays) {
  ExfatImageBuilder b(64);
  b.AddSet(kRoot, {.name = u"twenty characters ok", .firstCluster = 10, .dataLength = 7});
  // 19 secondaries: none is read, the node is named by the finishing pass.
  b.AddSet(kRoot, {.name = u"never read", .firstCluster = 11, .dataLength = 9, .extraSecondaries = 17});
  // The count covers the stream and one name entry of two: the name stops at 15.
  b.AddSet(kRoot, {.name = u"cut after fifteen chars", .firstCluster = 12, .dataLength = 1, .secondaryCount = 2});
  // A file entry without its stream extension is passed over.
  std::vector<uint8_t> lonely = test::ExfatEntrySet({.name = u"lonely", .firstCluster = 13});
  lonely[32] = 0xC1;
  b.AddEntries(kRoot, lonely);
  b.AddSet(kRoot, {.name = u"was deleted", .deleted = true, .firstCluster = 14, .dataLength = 3});
  ASSERT_EQ(Mount(b), MountStatus::Done);

  const ClusterNode* whole = At("Root/twenty characters ok");
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->Kind(), File);
  EXPECT_EQ(whole->firstCluster, 10u);
  EXPECT_EQ(whole->size, 7u);
  const ClusterNode* unnamed = At("Root/file0.ts");
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(unnamed->firstCluster, 0u);
  EXPECT_EQ(unnamed->size, 0u);
  EXPECT_NE(At("Root/cut after fifte"), nullptr);
  EXPECT_EQ(At("Root/lonely"), nullptr);
  const ClusterNode* deleted = At("Root/was deleted");
  ASSERT_NE(deleted, nullptr);
  EXPECT_EQ(deleted->Kind(), DeletedFile);
  EXPECT_EQ(context_.clusterTree.Root()->children.size(), 4u);
}

TEST_F(ExfatDamageTest, DirectoriesFollowTheirStreamFlags) {
  ExfatImageBuilder b(64);
  // Reserved clusters 2 and 3 are never entered as directories.
  b.AddSet(kRoot, {.name = u"at two", .directory = true, .firstCluster = 2, .dataLength = 4096});
  b.AddSet(kRoot, {.name = u"at three", .directory = true, .firstCluster = 3, .dataLength = 4096, .streamFlags = 1});
  // A chained directory over three scattered clusters.
  const std::vector<uint32_t> chained{20, 30, 25};
  b.Chain(chained);
  b.AddSet(kRoot, {.name = u"chained", .directory = true, .firstCluster = 20, .dataLength = 3 * 4096, .streamFlags = 1});
  // 120 sets of three entries: 11 520 bytes, so the last ones lie in the third cluster.
  for (int i = 0; i < 120; ++i)
    b.AddSet(chained, {.name = u"c" + std::u16string(1, u'a' + i % 26) + std::u16string(1, u'0' + i / 26)});
  // A contiguous directory of two clusters.
  b.AddSet(kRoot, {.name = u"contiguous", .directory = true, .firstCluster = 40, .dataLength = 2 * 4096});
  b.AddEntries({40, 41}, std::vector<uint8_t>(4096 - 32, 0));
  b.AddSet({40, 41}, {.name = u"second cluster", .firstCluster = 0});
  // Flags other than 1 and 3: the directory is listed but not read.
  b.AddSet(kRoot, {.name = u"unread", .directory = true, .firstCluster = 50, .dataLength = 4096, .streamFlags = 0});
  b.AddSet({50}, {.name = u"hidden", .firstCluster = 0});
  ASSERT_EQ(Mount(b), MountStatus::Done);

  EXPECT_EQ(At("Root/at two"), nullptr);
  EXPECT_EQ(At("Root/at three"), nullptr);
  ASSERT_NE(At("Root/chained"), nullptr);
  EXPECT_EQ(At("Root/chained")->children.size(), 120u);
  EXPECT_NE(At("Root/chained/cp4"), nullptr);  // the last set, in the third cluster
  EXPECT_NE(At("Root/contiguous/second cluster"), nullptr);
  ASSERT_NE(At("Root/unread"), nullptr);
  EXPECT_TRUE(At("Root/unread")->children.empty());
  // Directories at reserved clusters still count as found.
  EXPECT_EQ(context_.directoriesFound, 5u);
}

TEST_F(ExfatDamageTest, LengthsAndClustersBeyondTheVolumeAreBounded) {
  ExfatImageBuilder b(64);
  const uint64_t huge = uint64_t{1} << 63;
  b.AddSet(kRoot, {.name = u"huge file", .firstCluster = 10, .dataLength = huge});
  b.AddSet(kRoot, {.name = u"five gib", .firstCluster = 11, .dataLength = uint64_t{5} << 30});
  b.AddSet(kRoot, {.name = u"huge dir", .directory = true, .firstCluster = 20, .dataLength = huge});
  b.AddSet({20}, {.name = u"inside huge", .firstCluster = 0});
  b.AddSet(kRoot, {.name = u"far contiguous", .directory = true, .firstCluster = 0x00F00000, .dataLength = 4096});
  b.AddSet(kRoot, {.name = u"far chained", .directory = true, .firstCluster = 0x00F00000, .dataLength = 4096,
                   .streamFlags = 1});
  ASSERT_EQ(Mount(b), MountStatus::Done);

  const ClusterNode* hugeFile = At("Root/huge file");
  ASSERT_NE(hugeFile, nullptr);
  EXPECT_EQ(hugeFile->size, huge);
  EXPECT_EQ(At("Root/five gib")->size, uint64_t{5} << 30);
  EXPECT_NE(At("Root/huge dir/inside huge"), nullptr);
  ASSERT_NE(At("Root/far contiguous"), nullptr);
  EXPECT_TRUE(At("Root/far contiguous")->children.empty());
  EXPECT_TRUE(At("Root/far chained")->children.empty());
  EXPECT_TRUE(log_.logs.empty());  // nothing outside the volume was read

  // The data of the huge file stops at the last cluster of the volume.
  const ClusterChain chain = DataChain(*hugeFile);
  ASSERT_EQ(chain.size(), 64u + 2 - 10);
  EXPECT_EQ(chain.back() + b.clusterSize(), b.VolumeBytes());
  EXPECT_TRUE(DataChain(*At("Root/far contiguous")).empty());
}

TEST_F(ExfatDamageTest, AVolumeLengthBeyondTheDeviceDoesNotStretchChains) {
  // The boot sector claims a volume of 2^52 bytes on a device of a few
  // hundred KiB: the data of a huge file still stops at the device end.
  ExfatImageBuilder b(64);
  b.AddSet(kRoot, {.name = u"huge file", .firstCluster = 10, .dataLength = uint64_t{1} << 50});
  PartitionInfo claimed = b.Partition();
  claimed.sizeBytes = uint64_t{1} << 52;
  ASSERT_EQ(Mount(b, claimed), MountStatus::Done);
  const ClusterNode* hugeFile = At("Root/huge file");
  ASSERT_NE(hugeFile, nullptr);
  const ClusterChain chain = DataChain(*hugeFile);
  ASSERT_EQ(chain.size(), (device_.sizeBytes - b.ClusterOffset(10)) / b.clusterSize());
  EXPECT_LE(chain.back() + b.clusterSize(), device_.sizeBytes);
}

TEST_F(ExfatDamageTest, CyclicChainsEndWhereAClusterComesBack) {
  ExfatImageBuilder b(64);
  // The root runs 4 -> 7 -> 4; its second cluster holds a directory whose
  // chain 8 -> 9 -> 8 loops too and which names the root and itself as
  // subdirectories.
  b.SetFat(4, 7);
  b.SetFat(7, 4);
  b.AddEntries({4, 7}, std::vector<uint8_t>(4096, 0));
  b.AddSet({4, 7}, {.name = u"loop", .directory = true, .firstCluster = 8, .dataLength = 8192, .streamFlags = 1});
  b.SetFat(8, 9);
  b.SetFat(9, 8);
  b.AddSet({8, 9}, {.name = u"back to root", .directory = true, .firstCluster = 4, .dataLength = 4096, .streamFlags = 1});
  b.AddSet({8, 9}, {.name = u"myself", .directory = true, .firstCluster = 8, .dataLength = 8192, .streamFlags = 1});
  b.AddSet({8, 9}, {.name = u"myself contiguous", .directory = true, .firstCluster = 8, .dataLength = 8192});
  b.AddSet({8, 9}, {.name = u"data.bin", .firstCluster = 30, .dataLength = 3 * 4096, .streamFlags = 1});
  b.SetFat(30, 31);
  b.SetFat(31, 30);
  ASSERT_EQ(Mount(b), MountStatus::Done);

  const ClusterNode* loop = At("Root/loop");
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->children.size(), 4u);
  for (const char* name : {"Root/loop/back to root", "Root/loop/myself", "Root/loop/myself contiguous"}) {
    ASSERT_NE(At(name), nullptr) << name;
    EXPECT_TRUE(At(name)->children.empty()) << name;
  }
  // A looping file chain is shorter than the data: the clusters after the
  // first are taken instead.
  const ClusterChain chain = DataChain(*At("Root/loop/data.bin"));
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[2], b.ClusterOffset(32));
}

TEST_F(ExfatDamageTest, OnlyTableBootSectorAndQuickScanOriginsMount) {
  ExfatImageBuilder b(16);
  b.AddSet(kRoot, {.name = u"a", .firstCluster = 5, .dataLength = 1});
  for (uint8_t origin : {OriginTable, OriginBootSector, OriginQuickScan}) {
    PartitionInfo p = b.Partition();
    p.origin = origin;
    EXPECT_EQ(Mount(b, p), MountStatus::Done) << int{origin};
    EXPECT_NE(At("Root/a"), nullptr) << int{origin};
  }
  for (uint8_t origin : {OriginNoBootSector, OriginFatDirs, OriginCarving}) {
    PartitionInfo p = b.Partition();
    p.origin = origin;
    EXPECT_EQ(Mount(b, p), MountStatus::NoTree) << int{origin};
    EXPECT_EQ(context_.clusterTree.Size(), 0u);
    EXPECT_EQ(context_.clusterTree.Root(), nullptr);
  }
  // Chains are followed for origin 2 as well, never for 4 or 16.
  for (auto [origin, length] : {std::pair{OriginNoBootSector, 1u}, {OriginFatDirs, 0u}, {OriginCarving, 0u}}) {
    partition_.origin = origin;
    DeviceHandle h;
    h.device = &device_;
    ASSERT_TRUE(OpenDevice(h));
    std::set<uint64_t> guard;
    EXPECT_EQ(WalkExfatChain(context_, h, 4, guard).size(), length) << int{origin};
    CloseDevice(h);
  }
}

TEST_F(ExfatDamageTest, OpenAndReadFailuresAreLogged) {
  ExfatImageBuilder b(16);
  PartitionInfo p = b.Partition();
  device_.path = dir_.File("missing.img");
  device_.displayName = "missing.img";
  device_.kind = ImageFile;
  partition_ = p;
  context_.device = &device_;
  context_.partition = &partition_;
  context_.logWindow = &log_;
  EXPECT_EQ(MountExfat(context_), MountStatus::DeviceNotOpened);
  ASSERT_EQ(log_.logs.size(), 1u);
  EXPECT_EQ(log_.logs[0].message, "打开/创建设备失败:missing.img");

  // A volume that claims more than the image holds: the root lies beyond the
  // end of the image; its read fails, is logged, and the mount goes on.
  log_.Clear();
  p.rootLocation = 40;
  p.sizeBytes = b.VolumeBytes() + 64 * 4096;
  ASSERT_EQ(Mount(b, p), MountStatus::Done);
  const uint64_t rootOffset = b.ClusterOffset(40);
  ASSERT_EQ(log_.logs.size(), 1u);
  EXPECT_EQ(log_.logs[0].message, "读取设备失败: " + device_.displayName + "," + std::to_string(rootOffset));
  EXPECT_TRUE(context_.clusterTree.Root()->children.empty());
}

TEST_F(ExfatDamageTest, CancelStopsTheWalkButFinishesTheTree) {
  ExfatImageBuilder b(16);
  b.AddSet(kRoot, {.name = u"a", .firstCluster = 5, .dataLength = 1});
  CancelRequested = 1;
  const MountStatus status = Mount(b);
  CancelRequested = 0;
  EXPECT_EQ(status, MountStatus::Cancelled);
  ASSERT_NE(context_.clusterTree.Root(), nullptr);
  EXPECT_TRUE(context_.clusterTree.Root()->children.empty());
  EXPECT_NE(context_.clusterTree.ExtraFound(), nullptr);
}

}  // namespace
}  // namespace tessaly

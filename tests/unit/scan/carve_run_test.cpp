// The carving run over a device: chunks of 2 MiB with a look-ahead margin, the
// remainder chunk, progress, failures, cancellation, repeated runs and the
// "FILETYPE" pseudo-partition each run lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scan/carve.h"
#include "fixtures/carve_builders.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

using test::Patch;

constexpr uint64_t kMiB = 1024 * 1024;

std::vector<Patch> Png() { return {Patch(0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}), Patch(12, "IHDR")}; }

// A ZIP local header whose name is `nameLength` bytes long, followed at once
// by a second local header: found only when the test sees that far.
std::vector<Patch> ZipWithName(uint32_t nameLength) {
  return {Patch(0, {0x50, 0x4B, 0x03, 0x04}), test::Dword(0x1A, nameLength),
          Patch(0x1E + nameLength, {0x50, 0x4B, 0x03, 0x04})};
}

class CarveRunTest : public ::testing::Test {
 protected:
  void SetUp() override { CancelRequested = 0; }
  void TearDown() override { CancelRequested = 0; }

  DeviceInfo& Device(std::vector<uint8_t> image) {
    EXPECT_TRUE(test::WriteFileBytes(dir_.File("disk.img"), image));
    device_ = test::ImageDevice(dir_.File("disk.img"));
    context_.device = &device_;
    context_.logWindow = &log_;
    context_.progressWindow = &progress_;
    return device_;
  }
  uint32_t TypeAt(uint64_t offset) const {
    auto it = device_.carvedFiles.find(offset);
    return it == device_.carvedFiles.end() ? kNoFileType : it->second.type;
  }

  test::TempDir dir_;
  DeviceInfo device_;
  ScanContext context_;
  test::MessageRecorder log_;
  test::MessageRecorder progress_;
};

TEST_F(CarveRunTest, LastSectorOfAChunkLooksIntoTheNextAndTheRemainderIsCarved) {
  std::vector<uint8_t> image(4 * kMiB + 3 * 512, 0);
  // Its second header lies 1024 + 0x1E bytes on, inside the next chunk.
  test::Apply(image, 2 * kMiB - 512, ZipWithName(1024));
  test::Apply(image, 2 * kMiB, Png());                // first sector of chunk 1
  test::Apply(image, 4 * kMiB + 2 * 512, Png());      // last sector of the remainder
  Device(image);
  ASSERT_EQ(CarveFileTypes(context_, AllFileTypes()), CarveStatus::Done);
  EXPECT_EQ(TypeAt(2 * kMiB - 512), FileTypeZip);
  EXPECT_EQ(TypeAt(2 * kMiB), FileTypePng);
  EXPECT_EQ(TypeAt(4 * kMiB + 1024), FileTypePng);
  EXPECT_EQ(device_.carvedFiles.size(), 3u);
  EXPECT_EQ(progress_.ranges, std::vector<uint32_t>({2}));  // whole chunks only
  EXPECT_EQ(progress_.positions, std::vector<uint32_t>({0, 1}));
  EXPECT_TRUE(log_.logs.empty());
}

TEST_F(CarveRunTest, RemainderTestsSeeZerosPastTheBytesRead) {
  // The remainder is 1024 bytes. A ZIP header at its second sector needs a
  // second header at remainder byte 512 + 0x1E + 600, past the end; the
  // first chunk left "PK\3\4" at that buffer position, which must not count.
  std::vector<uint8_t> image(2 * kMiB + 1024, 0);
  test::Apply(image, 512 + 0x1E + 600, {Patch(0, {0x50, 0x4B, 0x03, 0x04})});
  test::Apply(image, 2 * kMiB + 512, {Patch(0, {0x50, 0x4B, 0x03, 0x04}), test::Dword(0x1A, 600)});
  Device(image);
  ASSERT_EQ(CarveFileTypes(context_, AllFileTypes()), CarveStatus::Done);
  EXPECT_TRUE(device_.carvedFiles.empty());
}

TEST_F(CarveRunTest, EveryRunListsAPseudoPartitionAndAnOffsetKeepsItsFirstHit) {
  // A TIFF header that also passes the MTS test: MTS in the first run, where
  // TIFF is not chosen; the second run finds TIFF there but keeps MTS.
  std::vector<uint8_t> image(3 * kMiB, 0);
  test::Apply(image, 8192, {Patch(0, {0x49, 0x49, 0x2A, 0x00, 0x47, 0x40}),
                            Patch(8, {0x00, 0x00, 0xB0, 0x11, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x1F,
                                      0x00, 0x01, 0xE1, 0x00, 0x23, 0x5A, 0xAB})});
  test::Apply(image, 2 * kMiB + 4096, Png());
  DeviceInfo& device = Device(image);
  PartitionInfo table;
  table.fsName = "FAT32";
  table.name = "Partition0";
  device.partitions.push_back(table);

  FileTypeSelection mtsAndPng{};
  mtsAndPng[FileTypeMts] = 1;
  mtsAndPng[FileTypePng] = 1;
  ASSERT_EQ(CarveFileTypes(context_, mtsAndPng), CarveStatus::Done);
  ASSERT_EQ(CarveFileTypes(context_, AllFileTypes()), CarveStatus::Done);

  EXPECT_EQ(device.carvedFiles.size(), 2u);
  EXPECT_EQ(TypeAt(8192), FileTypeMts);
  EXPECT_EQ(TypeAt(2 * kMiB + 4096), FileTypePng);
  ASSERT_EQ(device.partitions.size(), 3u);
  int n = 1;
  for (auto it = std::next(device.partitions.begin()); it != device.partitions.end(); ++it, ++n) {
    const PartitionInfo& p = *it;
    EXPECT_EQ(p.name, "Partition" + std::to_string(n));
    EXPECT_EQ(p.label, "File Format");
    EXPECT_EQ(p.fsName, "FILETYPE");
    EXPECT_EQ(p.devicePath, device.path);
    EXPECT_EQ(p.origin, OriginCarving);
    EXPECT_EQ(p.clusterSize, 512u);
    EXPECT_EQ(p.bytesPerSector, 512u);
    EXPECT_EQ(p.startOffset, 0u);
    EXPECT_EQ(p.sizeBytes, 3 * kMiB);
    EXPECT_EQ(p.firstTableOffset, 0u);
    EXPECT_EQ(p.secondTableOffset, UINT64_MAX);
  }
  DropFoundPartitions(device);
  EXPECT_TRUE(device.carvedFiles.empty());
  EXPECT_EQ(device.partitions.size(), 1u);
}

TEST_F(CarveRunTest, SelectedPartitionIsTheRange) {
  std::vector<uint8_t> image(4 * kMiB, 0);
  test::Apply(image, 512, Png());            // before the partition
  test::Apply(image, kMiB + 4096, Png());    // inside
  test::Apply(image, 3 * kMiB + 512, Png()); // after it
  Device(image);
  PartitionInfo part;
  part.startOffset = kMiB;
  part.sizeBytes = 2 * kMiB;
  context_.partition = &part;
  ASSERT_EQ(CarveFileTypes(context_, AllFileTypes()), CarveStatus::Done);
  ASSERT_EQ(device_.carvedFiles.size(), 1u);
  EXPECT_EQ(device_.carvedFiles.begin()->first, kMiB + 4096);
  EXPECT_EQ(device_.partitions.back().startOffset, kMiB);
  EXPECT_EQ(device_.partitions.back().sizeBytes, 2 * kMiB);
}

TEST_F(CarveRunTest, CancelKeepsTheHitsSoFarAndStillListsThePartition) {
  std::vector<uint8_t> image(4 * kMiB + 4096, 0);
  test::Apply(image, 4096, Png());
  test::Apply(image, 2 * kMiB + 4096, Png());
  test::Apply(image, 4 * kMiB, Png());
  Device(image);
  CancelRequested = 1;  // seen after the first chunk
  EXPECT_EQ(CarveFileTypes(context_, AllFileTypes()), CarveStatus::Cancelled);
  ASSERT_EQ(device_.carvedFiles.size(), 1u);
  EXPECT_EQ(device_.carvedFiles.begin()->first, 4096u);
  ASSERT_EQ(device_.partitions.size(), 1u);
  EXPECT_EQ(device_.partitions.back().fsName, "FILETYPE");
  EXPECT_TRUE(progress_.positions.empty());
}

TEST_F(CarveRunTest, FailuresAreLoggedAndUnreadableChunksSkipped) {
  std::vector<uint8_t> image(2 * kMiB, 0);
  test::Apply(image, 4096, Png());
  Device(image);
  // The device claims more than the file holds: the chunks past the file
  // cannot be read even sector by sector; each stretch is logged once (its
  // first offset, and how many sectors when more than one), and carving goes on.
  device_.sizeBytes = 6 * kMiB + 512;
  ASSERT_EQ(CarveFileTypes(context_, AllFileTypes()), CarveStatus::Done);
  EXPECT_EQ(device_.carvedFiles.size(), 1u);
  const std::string name = device_.displayName;
  EXPECT_EQ(log_.Lines(LogError), std::vector<std::string>({"读取设备失败: " + name + ",2097152",
                                                             "4096 unreadable sectors from 2097152",
                                                             "读取设备失败: " + name + ",4194304",
                                                             "4096 unreadable sectors from 4194304",
                                                             "读取设备失败: " + name + ",6291456"}));
  EXPECT_EQ(log_.logs.front().source, "error");
  EXPECT_EQ(progress_.positions, std::vector<uint32_t>({0, 1, 2}));
  EXPECT_EQ(device_.partitions.size(), 1u);

  DeviceInfo missing = test::ImageDevice(dir_.File("missing.img"));
  missing.displayName = "missing disk";
  context_.device = &missing;
  log_.logs.clear();
  EXPECT_EQ(CarveFileTypes(context_, AllFileTypes()), CarveStatus::DeviceNotOpened);
  EXPECT_EQ(log_.Lines(LogError), std::vector<std::string>({"打开/创建设备失败:missing disk"}));
  EXPECT_TRUE(missing.partitions.empty());
}

TEST_F(CarveRunTest, PartitionPastTheDeviceEndIsCutAtTheEnd) {
  std::vector<uint8_t> image(2 * kMiB, 0);
  test::Apply(image, kMiB + 512, Png());
  Device(image);
  PartitionInfo part;
  part.startOffset = kMiB;
  part.sizeBytes = 1024 * kMiB;  // a damaged table entry
  context_.partition = &part;
  ASSERT_EQ(CarveFileTypes(context_, AllFileTypes()), CarveStatus::Done);
  EXPECT_EQ(device_.carvedFiles.size(), 1u);
  EXPECT_TRUE(log_.logs.empty());
  EXPECT_EQ(device_.partitions.back().sizeBytes, kMiB);
}

}  // namespace
}  // namespace tessaly

// Saving carved files (size bytes from an offset), the tail read in whole
// sectors, and a file that runs past the end of the device: what can be read
// is saved, the rest is zeros, the failure is logged once and reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/output/read_file_data.h"
#include "engine/output/save_node.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

class SaveCarvedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = test::PatternBytes(3 * 1024 * 1024 + 700, 31);  // not a whole number of sectors
    ASSERT_TRUE(test::WriteFileBytes(dir_.File("disk.img"), image_));
    device_ = test::ImageDevice(dir_.File("disk.img"));
    partition_.fsName = "FILETYPE";
    context_.device = &device_;
    context_.partition = &partition_;
    context_.logWindow = &log_;
    CancelRequested = 0;
  }
  std::vector<uint8_t> Slice(uint64_t offset, uint64_t size) const {
    return std::vector<uint8_t>(image_.begin() + static_cast<long>(offset),
                                image_.begin() + static_cast<long>(offset + size));
  }

  test::TempDir dir_;
  std::vector<uint8_t> image_;
  DeviceInfo device_;
  PartitionInfo partition_;
  MountContext context_;
  test::RecordingSink log_;
};

TEST_F(SaveCarvedTest, FolderOfCarvedFilesIsSavedFromTheirOffsets) {
  CarvedNode a{CarvedFile, 4096, 0, 2 * 1024 * 1024 + 1234, u"0.JPG", {}};
  CarvedNode b{CarvedFile, 512, 0, 100, u"1.JPG", {}};
  CarvedNode empty{CarvedFile, 0, 0, 0, u"2.JPG", {}};
  CarvedNode folder{CarvedFolder, 0, 0, 0, u"JPG0", {&a, &b, &empty}};
  SaveReport report;
  const std::string out = dir_.File("out");
  ASSERT_TRUE(test::Run("mkdir " + out) == 0);
  ASSERT_TRUE(SaveNode(context_, folder, out, 0, 0, report));
  EXPECT_EQ(test::ReadFileBytes(out + "/JPG0/0.JPG"), Slice(4096, a.size));
  EXPECT_EQ(test::ReadFileBytes(out + "/JPG0/1.JPG"), Slice(512, 100));
  EXPECT_TRUE(test::ReadFileBytes(out + "/JPG0/2.JPG").empty());
  EXPECT_EQ(report.filesSaved, 3u);
  std::vector<uint8_t> viewed;
  ASSERT_TRUE(ReadFileData(context_, a, &viewed));
  EXPECT_EQ(viewed, Slice(4096, a.size));
}

TEST_F(SaveCarvedTest, TailUpToTheLastByteOfTheDevice) {
  // The tail is read as whole sectors; at the end of the image the read is short.
  const uint64_t offset = 1024 * 1024 + 300;
  CarvedNode node{CarvedFile, offset, 0, image_.size() - offset, u"end.bin", {}};
  SaveReport report;
  ASSERT_TRUE(SaveNode(context_, node, dir_.path(), 0, 0, report));
  EXPECT_EQ(test::ReadFileBytes(dir_.File("end.bin")), Slice(offset, node.size));
  EXPECT_TRUE(log_.logs.empty());
}

TEST_F(SaveCarvedTest, DataPastTheDeviceEndIsZerosAndReported) {
  const uint64_t offset = image_.size() - 1000;
  CarvedNode node{CarvedFile, offset, 0, 10 * 1024 * 1024, u"past.bin", {}};
  SaveReport report;
  ASSERT_TRUE(SaveNode(context_, node, dir_.path(), 0, 0, report));
  std::vector<uint8_t> expected = Slice(offset, 1000);
  expected.resize(node.size, 0);
  EXPECT_EQ(test::ReadFileBytes(dir_.File("past.bin")), expected);
  ASSERT_EQ(report.items.size(), 1u);
  EXPECT_EQ(report.items[0].outcome, SaveOutcome::Failed);
  EXPECT_FALSE(report.Complete());
  ASSERT_FALSE(log_.Lines(LogError).empty());
  EXPECT_LE(log_.Lines(LogError).size(), 2u) << "not one line per piece";
  EXPECT_EQ(log_.Lines(LogError)[0].rfind("读取设备失败: " + device_.displayName + ",", 0), 0u);
}

}  // namespace
}  // namespace tessaly

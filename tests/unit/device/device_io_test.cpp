/*
 * Checks reads through a device handle against a small patterned image file, and the clearing of
 * scan results on device records held in memory. The fixture writes the file and builds the record
 * that its tests' handles point to, so that record has to outlive them. A read answers with its
 * byte count, where 0 covers both a failure and the end of the device.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/device/device_info.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

class DeviceIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("disk.img");
    std::vector<uint8_t> bytes(4096);
    // The cast keeps the low byte of each product, so offset 37 holds 259 - 256 = 3.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    test::WriteFileBytes(path_, bytes);
    device_ = test::ImageDevice(path_);
  }
  test::TempDir dir_;
  std::string path_;
  DeviceInfo device_;
};

TEST_F(DeviceIoTest, ReadsDeliverWhatTheImageHolds) {
  DeviceHandle h{&device_};
  ASSERT_TRUE(OpenDevice(h));
  uint8_t buf[1024] = {};
  EXPECT_EQ(ReadDevice(h, buf, 512, 512), 512u);
  EXPECT_EQ(buf[0], static_cast<uint8_t>(512 * 7));
  EXPECT_EQ(ReadDevice(h, buf, 0, 0), 0u) << "zero-length request is a failure";
  EXPECT_EQ(ReadDevice(h, buf, 512, 4096), 0u) << "at the end";
  EXPECT_EQ(ReadDevice(h, buf, 512, 1ULL << 62), 0u) << "far beyond the end";
  // Only 4096 - 3584 = 512 of the 1024 requested bytes exist.
  EXPECT_EQ(ReadDevice(h, buf, 1024, 3584), 512u) << "crossing the end: short count";
  CloseDevice(h);
  EXPECT_FALSE(h.IsOpen());
  CloseDevice(h);  // harmless twice
}

TEST_F(DeviceIoTest, HandlesWithoutDeviceOrWithUnknownKindReadNothing) {
  uint8_t buf[16];
  DeviceHandle none;
  EXPECT_FALSE(OpenDevice(none));
  EXPECT_EQ(ReadDevice(none, buf, 16, 0), 0u);
  device_.kind = 3;
  DeviceHandle h{&device_};
  EXPECT_FALSE(OpenDevice(h));
  EXPECT_EQ(ReadDevice(h, buf, 16, 0), 0u);
  CloseDevice(h);
}

TEST_F(DeviceIoTest, TwoHandlesAreIndependent) {
  DeviceHandle a{&device_}, b{&device_};
  ASSERT_TRUE(OpenDevice(a));
  ASSERT_TRUE(OpenDevice(b));
  // If the two handles shared one descriptor, this close would make the read through b fail.
  CloseDevice(a);
  uint8_t buf[8];
  EXPECT_EQ(ReadDevice(b, buf, 8, 0), 8u);
  CloseDevice(b);
}

TEST_F(DeviceIoTest, OpeningADirectoryOrMissingFileFails) {
  DeviceInfo dirDevice = device_;
  dirDevice.path = dir_.path();
  DeviceHandle h{&dirDevice};
  EXPECT_FALSE(OpenDevice(h));
  // The handle points at dirDevice, so the second open sees this new path.
  dirDevice.path = dir_.File("missing.img");
  EXPECT_FALSE(OpenDevice(h));
}

TEST(DeviceState, ClearingScanStateKeepsTablePartitionsAndRegions) {
  DeviceInfo d;
  for (uint8_t origin : {0, 1, 0, 2, 4, 8, 16}) {
    PartitionInfo p;
    p.origin = origin;
    d.partitions.push_back(p);
  }
  d.scanResult.bootSectors[512] = BootSectorHit{};
  d.scanRange.scanLength = 100;
  d.carvedFiles[4096] = CarvedFileHit{1, 10};

  DeviceInfo keep = d;
  ClearScanState(keep, true);
  EXPECT_EQ(keep.partitions.size(), 2u);
  EXPECT_EQ(keep.scanResult.bootSectors.size(), 1u);
  EXPECT_EQ(keep.scanRange.scanLength, 100);

  DeviceInfo drop = d;
  // Five of the seven records stay, against two after ClearScanState, and the carved files go as
  // well.
  DropFoundPartitions(drop);
  EXPECT_EQ(drop.partitions.size(), 5u);
  EXPECT_TRUE(drop.carvedFiles.empty());

  d.sizeBytes = 1 << 20;
  d.sectorSize = 512;
  d.displayName = "Virtual Raid 1";
  ResetDeviceLayout(d);
  EXPECT_TRUE(d.partitions.empty());
  EXPECT_TRUE(d.scanResult.bootSectors.empty());
  EXPECT_EQ(d.sizeBytes, 0u);
  EXPECT_EQ(d.sectorSize, 512);
  EXPECT_EQ(d.displayName, "Virtual Raid 1");
}

}  // namespace
}  // namespace tessaly

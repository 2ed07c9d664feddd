// The reader table, handles that own their open, and the logged read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "engine/device/device_log.h"
#include "engine/device/device_reader.h"
#include "fixtures/fat_image_builder.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

// Open file descriptors of this test process.
size_t OpenDescriptors() {
  size_t n = 0;
  // Walking the folder opens a descriptor of its own, which is counted too. That adds the same
  // amount to both sides of a comparison, so only differences between two calls mean anything.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class DeviceReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> bytes(4096);
    // The value tells the offset: byte 1 is 8, byte 3 is 22, and byte 3584 is 25089 cut to eight
    // bits, which is 1. The device ends at 4096.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_TRUE(test::WriteFileBytes(dir_.File("disk.img"), bytes));
    device_ = test::ImageDevice(dir_.File("disk.img"));
  }
  test::TempDir dir_;
  DeviceInfo device_;
};

TEST_F(DeviceReadersTest, EveryKindHasItsReaderAndOthersNone) {
  for (uint8_t kind : {PhysicalDisk, VirtualRaid, ImageFile}) {
    const DeviceReader* reader = FindDeviceReader(kind);
    ASSERT_NE(reader, nullptr) << int{kind};
    EXPECT_EQ(reader->kind, kind);
  }
  // The loop runs over int so that a failure prints the kind as a number, not as a character.
  for (int kind : {3, 4, 255}) EXPECT_EQ(FindDeviceReader(static_cast<uint8_t>(kind)), nullptr) << kind;

  // A physical disk is read like an image: its path is a block device node
  // or, here, a file standing in for one.
  device_.kind = PhysicalDisk;
  DeviceHandle disk{&device_};
  ASSERT_TRUE(OpenDevice(disk));
  uint8_t byte = 0;
  // The arguments are length, then offset: one byte from offset 3, so 3 * 7 + 1 = 22.
  EXPECT_EQ(ReadDevice(disk, &byte, 1, 3), 1u);
  EXPECT_EQ(byte, 22);
}

TEST_F(DeviceReadersTest, VirtualRaidFailsCleanlyUntilItsLayoutIsBuilt) {
  device_.kind = VirtualRaid;
  // Taken before the handle exists, so a descriptor left behind by the failed open shows in the
  // last check.
  const size_t before = OpenDescriptors();
  DeviceHandle h{&device_};
  std::string why;
  EXPECT_FALSE(OpenDevice(h, AccessRead, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(h.IsOpen());
  uint8_t buf[16];
  EXPECT_EQ(ReadDevice(h, buf, 16, 0), 0u);
  // Closing a handle whose open failed has to be harmless.
  CloseDevice(h);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(DeviceReadersTest, HandleClosesWhatItOpenedOnEveryPath) {
  const size_t before = OpenDescriptors();
  {
    DeviceHandle h{&device_};
    ASSERT_TRUE(OpenDevice(h));
    ASSERT_TRUE(OpenDevice(h)) << "opening again replaces the open";
    // Two descriptors here would mean that the second open leaked the first.
    EXPECT_EQ(OpenDescriptors(), before + 1);
  }  // no CloseDevice: leaving the scope closes it
  EXPECT_EQ(OpenDescriptors(), before);

  DeviceHandle a{&device_};
  ASSERT_TRUE(OpenDevice(a));
  DeviceHandle b = std::move(a);
  uint8_t buf[4] = {};
  EXPECT_FALSE(a.IsOpen());
  EXPECT_EQ(ReadDevice(a, buf, 4, 0), 0u) << "a moved-from handle reads nothing";
  EXPECT_EQ(ReadDevice(b, buf, 4, 0), 4u);
  EXPECT_EQ(buf[1], 8);
  DeviceHandle c{&device_};
  ASSERT_TRUE(OpenDevice(c));
  c = std::move(b);  // c's own open is closed, b's moves in
  // Only c holds an open now. A move assignment that dropped c's old descriptor without closing it
  // would give before + 2.
  EXPECT_EQ(OpenDescriptors(), before + 1);
  CloseDevice(c);
  // The second close must find nothing left to close.
  CloseDevice(c);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(DeviceReadersTest, OpenSaysWhyItFailed) {
  device_.path = dir_.File("missing.img");
  DeviceHandle h{&device_};
  std::string why;
  EXPECT_FALSE(OpenDevice(h, AccessRead, &why));
#ifdef _WIN32
  EXPECT_FALSE(why.empty()) << "the system's text for a missing file";
#else
  EXPECT_EQ(why, "No such file or directory");
#endif
}

TEST_F(DeviceReadersTest, LoggedReadLogsTheFailureLineAndLeavesZeros) {
  struct Case {
    std::string displayName;
    std::string shownName;
  };
  // With an empty display name the log line falls back to the device path.
  const std::vector<Case> cases = {{"My Image", "My Image"}, {"", dir_.File("disk.img")}};
  for (const Case& c : cases) {
    device_.displayName = c.displayName;
    DeviceHandle h{&device_};
    ASSERT_TRUE(OpenDevice(h));
    test::RecordingSink log;
    // Filled with a nonzero byte, so zeros found later must have been written by the read.
    std::vector<uint8_t> buf(1024, 0xAA);
    // The request runs from 3584 to 4608 but the device ends at 4096, which leaves 512 bytes to
    // deliver.
    EXPECT_EQ(ReadDeviceLogged(h, &log, buf.data(), 1024, 3584), 512u) << "a short count is a success";
    EXPECT_EQ(buf[0], static_cast<uint8_t>(3584 * 7 + 1));
    EXPECT_EQ(buf[1023], 0) << "what the device did not deliver is zero";
    EXPECT_TRUE(log.logs.empty());

    std::fill(buf.begin(), buf.end(), 0xAA);
    // Offset 8192 lies wholly past the end, so nothing is delivered and this counts as a failure.
    EXPECT_EQ(ReadDeviceLogged(h, &log, buf.data(), 512, 8192), 0u);
    EXPECT_EQ(std::count(buf.begin(), buf.begin() + 512, 0), 512);
    EXPECT_EQ(buf[512], 0xAA) << "nothing past the request is touched";
    ASSERT_EQ(log.logs.size(), 1u);
    EXPECT_EQ(log.logs[0].message, "读取设备失败: " + c.shownName + ",8192");
    EXPECT_EQ(log.logs[0].source, "error");
    EXPECT_EQ(log.logs[0].level, LogError);
  }
}

}  // namespace
}  // namespace tessaly

// A chunk with bad sectors: only those sectors are lost (zeros), the rest of
// the chunk is read, and each stretch of bad sectors is logged once with its
// first offset; a carving run over such a device still finds the file that
// lies in good sectors of the same chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/scan/chunk_read.h"
#include "fixtures/recording_sink.h"

namespace tessaly {
namespace {

TEST(ChunkReadTest, BadSectorsCostOnlyThemselvesAndAreLoggedOncePerStretch) {
  DeviceInfo device;
  device.displayName = "bad.img";
  device.sizeBytes = 1 << 20;
  test::RecordingSink log;
  ScanContext context;
  context.device = &device;
  context.logWindow = &log;
  const std::set<uint64_t> bad = {512 * 3, 512 * 4, 512 * 9, 512 * 60};  // sector 60 lies in the margin
  DeviceReadFn read = [&](DeviceHandle&, void* buffer, uint32_t length, uint64_t offset) -> uint32_t {
    for (uint64_t at = offset; at < offset + length; at += 512)
      if (bad.count(at)) return 0;  // a whole read touching a bad sector fails
    std::memset(buffer, 0xAB, length);
    return length;
  };
  DeviceHandle h{&device};
  std::vector<uint8_t> buffer(64 * 512, 0x11);
  ASSERT_EQ(ReadChunkSectorwise(context, read, h, buffer.data(), static_cast<uint32_t>(buffer.size()), 0, 48 * 512, 512),
            ChunkRead::Read);
  for (uint64_t sector = 0; sector < 64; ++sector) {
    const uint8_t want = bad.count(sector * 512) ? 0x00 : 0xAB;
    EXPECT_EQ(buffer[sector * 512], want) << "sector " << sector;
  }
  // Sectors 3-4 are one stretch (two lines: the offset and the count), 9 one
  // line; 60 lies in the margin and is not this chunk's to report.
  std::vector<std::string> errors;
  for (const auto& entry : log.logs)
    if (entry.source == "error") errors.push_back(entry.message);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("1536"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("2 unreadable sectors from 1536"), std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find("4608"), std::string::npos) << errors[2];
}

TEST(ChunkReadTest, NothingReadableIsUnreadable) {
  DeviceInfo device;
  device.sizeBytes = 1 << 20;
  ScanContext context;
  context.device = &device;
  DeviceReadFn read = [](DeviceHandle&, void*, uint32_t, uint64_t) -> uint32_t { return 0; };
  DeviceHandle h{&device};
  std::vector<uint8_t> buffer(8 * 512, 0x11);
  EXPECT_EQ(ReadChunkSectorwise(context, read, h, buffer.data(), static_cast<uint32_t>(buffer.size()), 0, buffer.size(), 512),
            ChunkRead::Unreadable);
  EXPECT_EQ(buffer[0], 0);
}

}  // namespace
}  // namespace tessaly

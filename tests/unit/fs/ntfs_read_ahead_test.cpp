// Records read through the MFT read-ahead are the bytes a single read of the
// record gives, whatever order they are asked in: forward (a save walk),
// backward, and jumping between extents. No read is logged as failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/fs/ntfs_read_ahead.h"
#include "fixtures/test_volume.h"

namespace tessaly {
namespace {

TEST(NtfsReadAheadTest, RecordsMatchSingleReadsInEveryOrder) {
  test::MountedTestVolume mounted(test::TestFs::Ntfs);
  if (!mounted.disk().error.empty()) GTEST_SKIP() << mounted.disk().error;
  ASSERT_EQ(mounted.error(), "");
  MountContext& context = mounted.volume().context;
  const uint32_t size = context.partition->recordSize;
  ASSERT_FALSE(context.mftExtents.empty());

  // Every record slot of every extent, and what a plain read gives there.
  std::vector<uint64_t> offsets;
  for (const auto& [offset, extent] : context.mftExtents)
    for (uint64_t at = 0; at + size <= extent.length; at += size) offsets.push_back(offset + at);
  DeviceHandle h{&mounted.device()};
  ASSERT_TRUE(OpenDevice(h));
  std::vector<std::vector<uint8_t>> expected;
  for (uint64_t offset : offsets) {
    expected.emplace_back(size);
    ASSERT_NE(ReadDevice(h, expected.back().data(), size, offset), 0u);
  }

  // Forward, backward, and every seventh slot round and round.
  std::vector<size_t> forward(offsets.size());
  for (size_t i = 0; i < forward.size(); ++i) forward[i] = i;
  std::vector<size_t> backward(forward.rbegin(), forward.rend());
  std::vector<size_t> strided;
  for (size_t i = 0; i < forward.size(); ++i) strided.push_back(i * 7 % forward.size());
  const size_t failuresBefore = mounted.log().Lines(LogError).size();
  for (const std::vector<size_t>* order : {&forward, &backward, &strided}) {
    MftReadAhead ahead;
    std::vector<uint8_t> record(size);
    for (size_t i : *order) {
      std::memset(record.data(), 0xEE, size);
      ASSERT_TRUE(ahead.Read(context, h, offsets[i], size, record.data())) << "slot " << i;
      ASSERT_EQ(record, expected[i]) << "slot " << i;
    }
  }
  // A record outside every extent is read as it is, not through a window.
  MftReadAhead ahead;
  std::vector<uint8_t> boot(size), direct(size);
  ASSERT_TRUE(ahead.Read(context, h, context.partition->startOffset, size, boot.data()));
  ASSERT_NE(ReadDevice(h, direct.data(), size, context.partition->startOffset), 0u);
  EXPECT_EQ(boot, direct);
  CloseDevice(h);
  EXPECT_EQ(mounted.log().Lines(LogError).size(), failuresBefore);
}

}  // namespace
}  // namespace tessaly

// The shared HTTP download routine: 1 KiB blocks with progress to an owner,
// only 2xx accepted, cancel and failures leave no partial file.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/update_server.h"
#include "platform/platform_update.h"

namespace tessaly::test {
namespace {

using platform::DownloadResult;

// Downloads bodies from a local server and checks the result code, the file on disk and the
// progress calls. RecordingOwner keeps each reported range and position, and can raise the cancel
// flag from inside a position callback, so that cancelling happens at a known block. Pattern
// supplies bodies whose content reveals misplaced blocks. An owner with cancelAt set to 0 or more
// needs its cancel pointer set first, since the callback dereferences it.
struct RecordingOwner : platform::DownloadOwner {
  void OnDownloadRange(uint32_t blocks) override { ranges.push_back(blocks); }
  void OnDownloadPosition(uint32_t block) override {
    positions.push_back(block);
    if (cancelAt >= 0 && static_cast<int>(block) >= cancelAt) cancel->store(1);
  }
  std::vector<uint32_t> ranges, positions;
  int cancelAt = -1;
  std::atomic<int>* cancel = nullptr;
};

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // The bytes of i * 7 repeat every 256, so 1024-byte blocks would all look alike. The i / 251
  // term makes them differ: byte 0 is 0, byte 1024 is 4.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(UpdateDownload, WritesTheBodyInBlocksAndReportsEachBlock) {
  UpdateServer server;
  ASSERT_TRUE(server.running());
  TempDir folder;
  const std::vector<uint8_t> body = Pattern(5 * 1024 + 100);
  server.Put("/download/p.rar", body);
  RecordingOwner owner;
  EXPECT_EQ(platform::HttpDownload(server.url() + "/download/p.rar", folder.File("p.rar"), &owner, nullptr, {}),
            DownloadResult::Done);
  EXPECT_EQ(ReadFileBytes(folder.File("p.rar")), body);
  // 5 * 1024 + 100 bytes make five full blocks and one of 100 bytes, so the range is 6 and
  // positions run from 0 to 5.
  EXPECT_EQ(owner.ranges, std::vector<uint32_t>{6});
  EXPECT_EQ(owner.positions, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(UpdateDownload, FailuresAndCancelLeaveNoFile) {
  UpdateServer server;
  ASSERT_TRUE(server.running());
  TempDir folder;
  server.Put("/download/slow.rar", Pattern(64 * 1024));
  server.SetBehaviour("/download/slow.rar", "slow");
  server.Put("/download/stall.rar", Pattern(64 * 1024));
  server.SetBehaviour("/download/stall.rar", "stall");
  server.SetBehaviour("/download/huge.rar", "huge");

  std::atomic<int> cancel{0};
  RecordingOwner owner;
  owner.cancel = &cancel;
  owner.cancelAt = 3;
  platform::DownloadLimits limits;
  limits.stallSeconds = 1;
  // The 1 MiB limit leaves room for the 64 KiB bodies, so they cannot fail by size.
  limits.maxBytes = 1 << 20;
  struct Case {
    const char* path;
    DownloadResult expected;
  } cases[] = {
      {"/download/missing.rar", DownloadResult::HttpStatus},
      {"/download/slow.rar", DownloadResult::Cancelled},
      {"/download/stall.rar", DownloadResult::Stalled},
      {"/download/huge.rar", DownloadResult::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The slow case leaves the flag at 1, which would carry over into the next download.
    cancel.store(0);
    const std::string target = folder.File("target");
    EXPECT_EQ(platform::HttpDownload(server.url() + c.path, target, &owner, &cancel, limits), c.expected);
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  // The cancelled download stopped at the block it was asked to.
  EXPECT_EQ(owner.positions.back(), 3u);
}

}  // namespace
}  // namespace tessaly::test

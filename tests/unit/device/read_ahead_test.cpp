// The read-ahead: pieces come back in the order asked for with the device's
// bytes, bad sectors cost only themselves and are listed once per run, the
// device's end reads as zeros, a Stop ends the reading ahead (the piece the
// caller still takes is read), and a short whole read stops the reading
// until the caller says where to go on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/device/read_ahead.h"
#include "fixtures/recording_sink.h"

namespace tessaly {
namespace {

constexpr uint32_t kPiece = 64 * 1024;

// A device of `size` bytes whose byte at offset o is (o / 512 + o) & 0xFF;
// reads touching a sector of `bad` fail whole, and each read may take
// `delay`. Records the reads, from whatever thread makes them.
struct TestDisk {
  uint64_t size = 0;
  std::set<uint64_t> bad;
  std::chrono::microseconds delay{0};
  std::mutex mutex;
  std::vector<std::pair<uint64_t, uint32_t>> reads;

  static uint8_t ByteAt(uint64_t o) { return static_cast<uint8_t>(o / 512 + o); }

  DeviceReadFn Reader() {
    return [this](DeviceHandle&, void* buffer, uint32_t length, uint64_t offset) -> uint32_t {
      {
        std::lock_guard<std::mutex> lock(mutex);
        reads.push_back({offset, length});
      }
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
      for (uint64_t s : bad)
        if (s + 512 > offset && s < offset + length) return 0;
      if (offset >= size) return 0;
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, size - offset));
      auto* out = static_cast<uint8_t*>(buffer);
      for (uint32_t i = 0; i < n; ++i) out[i] = ByteAt(offset + i);
      return n;
    };
  }
  std::vector<uint64_t> LargeReadOffsets() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<uint64_t> out;
    for (const auto& [offset, length] : reads)
      if (length > 512) out.push_back(offset);
    return out;
  }
};

class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override { CancelRequested = 0; }
  void TearDown() override { CancelRequested = 0; }
};

// Every piece matches the device, in order, read once each; a piece with
// bad sectors keeps its good sectors and lists each run of bad ones once
// (a bad sector in the margin is the next piece's); the last piece runs past
// the device's end and reads as zeros there, with nothing listed.
TEST_F(ReadAheadTest, PiecesComeInOrderWithTheirBadSectorsAndTheDeviceEnd) {
  TestDisk disk;
  disk.size = 9 * kPiece + 1000;  // the tenth piece is cut short by the end
  const uint64_t piece3 = 3 * uint64_t{kPiece};
  disk.bad = {piece3 + 1024, piece3 + 1536, piece3 + 8192, 5 * uint64_t{kPiece}};  // the last: piece 4's margin
  DeviceInfo device;
  device.sizeBytes = disk.size;
  DeviceHandle h{&device};
  const uint32_t margin = 4096;
  ReadAhead::Settings settings;
  settings.capacity = kPiece + margin;
  settings.buffers = 3;
  ReadAhead ahead(h, disk.Reader(), settings);
  PieceStream pieces(ahead, 10, [&](uint64_t i) {
    return PieceRequest{i * kPiece, kPiece + margin, kPiece};
  });
  test::RecordingSink log;
  for (uint64_t i = 0; i < 10; ++i) {
    const Piece* piece = pieces.Take(i);
    ASSERT_NE(piece, nullptr);
    ASSERT_EQ(piece->request.offset, i * kPiece);
    EXPECT_EQ(piece->outcome, PieceRead::Read);
    LogBadStretches(&log, "disk", piece->bad);
    for (uint32_t at = 0; at < kPiece + margin; ++at) {
      const uint64_t o = i * kPiece + at;
      bool isBad = o >= disk.size;
      for (uint64_t s : disk.bad) isBad = isBad || (o >= s && o < s + 512);
      ASSERT_EQ(piece->data[at], isBad ? 0 : TestDisk::ByteAt(o)) << "piece " << i << " byte " << at;
    }
  }
  EXPECT_EQ(pieces.Take(10), nullptr);
  std::vector<uint64_t> expected;
  for (uint64_t i = 0; i < 10; ++i) expected.push_back(i * kPiece);
  EXPECT_EQ(disk.LargeReadOffsets(), expected) << "each piece read once, in order";
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"读取设备失败: disk," + std::to_string(piece3 + 1024),
                                      "2 unreadable sectors from " + std::to_string(piece3 + 1024),
                                      "读取设备失败: disk," + std::to_string(piece3 + 8192),
                                      "读取设备失败: disk," + std::to_string(5 * uint64_t{kPiece})}));
}

// A Stop ends the reading ahead: once the caller has seen it, the pieces
// read are at most those in the buffers, and a piece the caller still takes
// is read then. Without a Stop the next pieces are read while the caller
// works on one.
TEST_F(ReadAheadTest, AStopEndsTheReadingAheadButNotThePieceTaken) {
  TestDisk disk;
  disk.size = 64 * uint64_t{kPiece};
  disk.delay = std::chrono::milliseconds(2);
  DeviceInfo device;
  device.sizeBytes = disk.size;
  DeviceHandle h{&device};
  ReadAhead::Settings settings;
  settings.capacity = kPiece;
  settings.buffers = 4;
  ReadAhead ahead(h, disk.Reader(), settings);
  PieceStream pieces(ahead, 64, [](uint64_t i) { return PieceRequest{i * kPiece, kPiece, kPiece}; });
  ASSERT_NE(pieces.Take(0), nullptr);
  // Working on piece 0 for a while: the reader fills the other buffers.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_GE(disk.LargeReadOffsets().size(), 2u) << "the next pieces are read meanwhile";
  ASSERT_NE(pieces.Take(1), nullptr);
  CancelRequested = 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const size_t readAtStop = disk.LargeReadOffsets().size();
  EXPECT_LE(readAtStop, 2u + settings.buffers);
  // The caller still wants piece 2 (it was read ahead, or is read now).
  const Piece* piece = pieces.Take(2);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->request.offset, 2 * uint64_t{kPiece});
  EXPECT_EQ(piece->data[5], TestDisk::ByteAt(2 * uint64_t{kPiece} + 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(disk.LargeReadOffsets().size(), std::max<size_t>(readAtStop, 3)) << "nothing read ahead after the Stop";
  // A piece far ahead, taken after the Stop, is read on demand.
  piece = pieces.Take(40);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->data[0], TestDisk::ByteAt(40 * uint64_t{kPiece}));
}

// Whole reads with a pause after a short one: the reads are exactly those a
// piece-by-piece loop makes: nothing past the short read until the caller
// drops the rest and asks from where it goes on.
TEST_F(ReadAheadTest, AShortWholeReadPausesUntilTheCallerGoesOn) {
  TestDisk disk;
  disk.size = 16 * uint64_t{kPiece};
  disk.bad = {2 * uint64_t{kPiece} + 512};
  DeviceInfo device;
  device.sizeBytes = disk.size;
  DeviceHandle h{&device};
  ReadAhead::Settings settings;
  settings.mode = ReadAhead::Mode::Whole;
  settings.pauseAfterShortRead = true;
  settings.buffers = 4;
  ReadAhead ahead(h, disk.Reader(), settings);
  uint64_t asked = 0;
  auto askAhead = [&] {
    while (asked < 16 && ahead.HasRoom()) ahead.Request({asked++ * kPiece, kPiece, 0});
  };
  askAhead();
  std::vector<uint64_t> seen;
  for (;;) {
    const Piece* piece = ahead.Next();
    if (piece == nullptr) break;
    seen.push_back(piece->request.offset / kPiece);
    if (piece->got < kPiece) {
      EXPECT_EQ(piece->request.offset, 2 * uint64_t{kPiece});
      EXPECT_EQ(piece->got, 0u);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(disk.LargeReadOffsets().size(), 3u) << "nothing read past the failed piece";
      ahead.Drop();
      asked = 9;  // the caller skips ahead
    }
    askAhead();
  }
  EXPECT_EQ(seen, (std::vector<uint64_t>{0, 1, 2, 9, 10, 11, 12, 13, 14, 15}));
  std::vector<uint64_t> expected;
  for (uint64_t i : seen) expected.push_back(i * kPiece);
  EXPECT_EQ(disk.LargeReadOffsets(), expected);
}

}  // namespace
}  // namespace tessaly

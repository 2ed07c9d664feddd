// Image copies: chunks and tail, cancel, unreadable sectors zeroed one by
// one and listed in the bad-sector map, a retry from that map, the order of
// reads on a failing disk, resuming from a mapfile, and the targets that are
// refused because they are the source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <random>
#include <set>

#include "engine/device/device_reader.h"
#include "engine/output/image_copy.h"
#include "fixtures/recording_sink.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

// Copies ranges of a 5 MiB pseudo-random source and checks the bytes, log lines, progress messages
// and maps that result. Tests about failing or repeated reads put their own DeviceReaderState into
// a DeviceHandle and call CopyBackupRangeFrom, so they decide what can be read and can inspect the
// reads afterwards; the others name real files and go through RunBackupTask or CopyBackupRange.
// Sinks stop a copy by setting the global CancelRequested from inside a progress message, so the
// fixture clears that flag before and after each test. Much of the arithmetic rests on 2 MiB
// chunks: the source is chunks 0 and 1 plus a 1 MiB tail.
constexpr uint64_t kMiB = 1 << 20;

// A disk whose chosen sectors cannot be read: like a positioned read of
// the system, a read delivers the bytes before the first bad sector it
// touches (a short count), or nothing when that sector comes first.
class FaultyState final : public DeviceReaderState {
 public:
  // Keeps a reference to the bytes, so the vector must outlive the reader. The entries of bad are
  // byte offsets of sector starts, not sector numbers.
  FaultyState(const std::vector<uint8_t>& bytes, std::set<uint64_t> bad) : bytes_(bytes), bad_(std::move(bad)) {}
  // With bad sectors at 4096 and 4608, a read of 2 MiB at 0 returns 4096 bytes, and a read of 512
  // at 4608 returns 0. Every call is recorded first, including those that deliver nothing.
  uint32_t Read(void* buffer, uint32_t length, uint64_t offset) override {
    reads.push_back({offset, length});
    if (offset >= bytes_.size()) return 0;
    uint64_t end = std::min<uint64_t>(offset + length, bytes_.size());
    bool touched = false;
    // Tests against the full requested length, before end is shortened, and counts a read once
    // however many bad sectors it touches.
    for (uint64_t s : bad_)
      if (s + 512 > offset && s < offset + length) touched = true;
    badReads += touched ? 1 : 0;
    // The set is in ascending order, so the first bad sector hit cuts end and later ones no longer
    // satisfy s < end. The max covers a read that starts inside a bad sector: end becomes offset
    // and the count is 0.
    for (uint64_t s : bad_)
      if (s + 512 > offset && s < end) end = std::max(offset, s);
    const uint32_t n = static_cast<uint32_t>(end - offset);
    std::memcpy(buffer, &bytes_[offset], n);
    return n;
  }
  bool Size(uint64_t* size) override {
    *size = bytes_.size();
    return true;
  }

  std::vector<std::pair<uint64_t, uint32_t>> reads;  // offset, length
  int badReads = 0;                                 // reads that touched a bad sector

 private:
  const std::vector<uint8_t>& bytes_;
  std::set<uint64_t> bad_;
};

// Cancels when the first chunk's progress position arrives.
class CancelAfterFirstChunk final : public test::RecordingSink {
 public:
  // The flag is set before the message is passed on, so the position is still recorded and the
  // copy finds the request when Send returns.
  intptr_t Send(uint32_t message, uintptr_t w, uintptr_t l) override {
    if (message == WM_TASK_PROGRESS_POS) CancelRequested = 1;
    return RecordingSink::Send(message, w, l);
  }
};

class ImageCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CancelRequested = 0;
    source_.resize(5 * kMiB);
    // A fixed seed gives the same bytes in every run, and random content makes a misplaced chunk
    // visible where a constant fill would not.
    std::mt19937 rng(3);
    for (auto& b : source_) b = static_cast<uint8_t>(rng());
    ASSERT_TRUE(test::WriteFileBytes(dir_.File("source.img"), source_));
  }
  void TearDown() override { CancelRequested = 0; }

  // Describes a copy of the source file to copy.img, by default of its whole length. It leaves
  // sourceDevice unset; tests that supply their own reader add it.
  BackupRequest Request(uint64_t size = 5 * kMiB) {
    BackupRequest r;
    r.sourcePath = dir_.File("source.img");
    r.targetPath = dir_.File("copy.img");
    r.size = size;
    return r;
  }

  test::TempDir dir_;
  std::vector<uint8_t> source_;
};

TEST_F(ImageCopyTest, CopiesTwoChunksAndTheTailWithTheTaskLines) {
  test::RecordingSink log, progress;
  BackupRequest request = Request();
  request.sourceStart = 512;
  // 5242880 - 512 leaves 5242368 bytes: two chunks of 2097152 and a tail of 1048064. The tail
  // reports no position, hence a range of 2 and positions 0 and 1 below.
  request.size = 5 * kMiB - 512;
  BackupResult result;
  ASSERT_TRUE(RunBackupTask(request, &log, &progress, &result));
  const std::vector<uint8_t> copy = test::ReadFileBytes(request.targetPath);
  EXPECT_TRUE(copy == std::vector<uint8_t>(source_.begin() + 512, source_.end()));
  EXPECT_EQ(progress.ranges, std::vector<uint32_t>{2});
  EXPECT_EQ(progress.positions, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "Create backup: source:" + request.sourcePath +
                                    " start position: 512 size: 5242368,destination: " + request.targetPath +
                                    " start position: 0,please wait...",
                                "Create backup completed"}));
  EXPECT_EQ(log.logs.back().source, "Create Backup");
  EXPECT_TRUE(result.badRanges.empty());
  EXPECT_FALSE(test::ReadFileBytes(request.targetPath + ".badsectors").size()) << "no map without bad sectors";
}

TEST_F(ImageCopyTest, CancelAfterTheFirstChunkSkipsTheRest) {
  CancelAfterFirstChunk progress;
  test::RecordingSink log;
  BackupResult result;
  // A cancelled task still returns true; only result.cancelled and the last log line tell it from
  // a finished one. The target keeps the one chunk already written.
  ASSERT_TRUE(RunBackupTask(Request(), &log, &progress, &result));
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(test::ReadFileBytes(dir_.File("copy.img")).size(), 2 * kMiB);
  EXPECT_EQ(log.Messages().back(), "Create backup is canceled");
}

TEST_F(ImageCopyTest, UnreadableSectorsAloneStandAsZerosAndARetryFillsThem) {
  // Two sectors side by side in chunk 0, one in chunk 2 (the tail).
  const std::set<uint64_t> bad = {4096, 4608, 4 * kMiB + 1024};
  DeviceInfo device = test::ImageDevice(dir_.File("source.img"));
  // Must match the 512 bytes that FaultyState takes as the size of a bad sector.
  device.sectorSize = 512;
  DeviceHandle h{&device};
  h.state = std::make_unique<FaultyState>(source_, bad);
  test::RecordingSink log;
  BackupRequest request = Request();
  request.sourceDevice = &device;
  BackupResult result;
  ASSERT_TRUE(CopyBackupRangeFrom(h, "faulty", request, &log, &result));

  std::vector<uint8_t> expected = source_;
  for (uint64_t s : bad) std::memset(&expected[s], 0, 512);
  EXPECT_TRUE(test::ReadFileBytes(request.targetPath) == expected);
  // Three bad sectors make two ranges, because 4096 + 512 = 4608 is where the second one starts.
  // The error lines below likewise come once per range, not once per sector.
  ASSERT_EQ(result.badRanges.size(), 2u);
  EXPECT_EQ(result.badRanges[0].offset, 4096u);
  EXPECT_EQ(result.badRanges[0].length, 1024u);
  EXPECT_EQ(log.Lines(LogError), (std::vector<std::string>{"读取设备失败: faulty,4096", "读取设备失败: faulty,4195328"}));
  EXPECT_EQ(log.Lines(LogWarning),
            (std::vector<std::string>{"Create backup: unreadable sectors at 4096, 1024 bytes, written as zeros",
                                      "Create backup: unreadable sectors at 4195328, 512 bytes, written as zeros",
                                      "Create backup: unreadable sectors listed in " + request.targetPath +
                                          ".badsectors"}));
  const std::vector<uint8_t> map = test::ReadFileBytes(result.badSectorMapPath);
  const std::string text(map.begin(), map.end());
  // The newlines at both ends pin complete lines, so 4096 1024 cannot match as part of a longer
  // number.
  EXPECT_NE(text.find("\n4096 1024\n4195328 512\n"), std::string::npos) << text;

  // The source reads well now (the real file): a retry fills the sectors
  // and removes the map.
  test::RecordingSink retryLog;
  BackupResult retried;
  // This request has no source device, so the retry reads the intact file. The log counts sectors,
  // not ranges: 1024 / 512 + 512 / 512 = 3.
  ASSERT_TRUE(RetryBadSectors(Request(), result.badSectorMapPath, &retryLog, &retried));
  EXPECT_TRUE(test::ReadFileBytes(request.targetPath) == source_);
  EXPECT_TRUE(retried.badRanges.empty());
  EXPECT_TRUE(retryLog.Logged("3 of 3 unreadable sectors read on retry"));
  EXPECT_TRUE(test::ReadFileBytes(result.badSectorMapPath).empty()) << "the map is gone";
}

// Checks both the number and the order of reads. The two bad areas start at 3145728 + 4096 =
// 3149824 and 5242880 - 512 = 5242368, the offsets expected in the log lines.
TEST_F(ImageCopyTest, AFailingDiskIsReadGoodAreasFirstAndEachBadSectorOncePerPass) {
  // Eight bad sectors in a row inside chunk 1, one at the end of chunk 2.
  std::set<uint64_t> bad;
  for (uint64_t s = 0; s < 8; ++s) bad.insert(3 * kMiB + 4096 + s * 512);
  bad.insert(5 * kMiB - 512);
  struct Case {
    int retries;
    int badReads;  // 2 failed large reads, then each bad sector once per sector pass
  };
  // Nine bad sectors in two areas give 2 + 9 = 11 bad reads without retries. Two retries add two
  // more passes over the nine, making 29.
  for (const Case c : {Case{0, 2 + 9}, Case{2, 2 + 9 + 2 * 9}}) {
    DeviceInfo device = test::ImageDevice(dir_.File("source.img"));
    device.sectorSize = 512;
    DeviceHandle h{&device};
    // The handle owns the reader; this raw pointer is only for looking at its records and is valid
    // while h lives.
    auto* state = new FaultyState(source_, bad);
    h.state.reset(state);
    test::RecordingSink log;
    BackupRequest request = Request();
    request.sourceDevice = &device;
    request.retries = c.retries;
    BackupResult result;
    ASSERT_TRUE(CopyBackupRangeFrom(h, "faulty", request, &log, &result));
    std::vector<uint8_t> expected = source_;
    for (uint64_t s : bad) std::memset(&expected[s], 0, 512);
    EXPECT_TRUE(test::ReadFileBytes(request.targetPath) == expected);
    EXPECT_EQ(state->badReads, c.badReads) << "retries " << c.retries;
    // Every large read comes before the first sector-sized one: the good
    // areas behind a failure are read before its edges are trimmed.
    size_t lastLarge = 0, firstSmall = state->reads.size();
    // Finds the index of the last read above 512 bytes and of the first one at or below it. If the
    // last large index is smaller, no large read came after a small one.
    for (size_t i = 0; i < state->reads.size(); ++i) {
      if (state->reads[i].second > 512) lastLarge = i;
      if (state->reads[i].second <= 512) firstSmall = std::min(firstSmall, i);
    }
    EXPECT_LT(lastLarge, firstSmall);
    EXPECT_EQ(log.Lines(LogError), (std::vector<std::string>{"读取设备失败: faulty,3149824", "读取设备失败: faulty,5242368"}));
    EXPECT_EQ(log.Lines(LogWarning),
              (std::vector<std::string>{"Create backup: unreadable sectors at 3149824, 4096 bytes, written as zeros",
                                        "Create backup: unreadable sectors at 5242368, 512 bytes, written as zeros",
                                        "Create backup: unreadable sectors listed in " + request.targetPath +
                                            ".badsectors"}));
  }
}

// A source that records where it is read.
class RecordedReads final : public DeviceReaderState {
 public:
  // Holds the bytes by reference, so they must outlive this reader.
  explicit RecordedReads(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint32_t Read(void* buffer, uint32_t length, uint64_t offset) override {
    reads.push_back(offset);
    // Clamping the offset to the size first keeps the unsigned subtraction from wrapping. A 2 MiB
    // read at 4 MiB of a 5 MiB source gives 1 MiB.
    const uint64_t n = std::min<uint64_t>(length, bytes_.size() - std::min<uint64_t>(offset, bytes_.size()));
    std::memcpy(buffer, bytes_.data() + offset, n);
    return static_cast<uint32_t>(n);
  }
  bool Size(uint64_t* size) override {
    *size = bytes_.size();
    return true;
  }
  std::vector<uint64_t> reads;

 private:
  const std::vector<uint8_t>& bytes_;
};

// Stops the copy when the progress position of chunk `chunk` arrives, as
// the Stop button does while the copy runs.
class StopAtChunk final : public test::RecordingSink {
 public:
  explicit StopAtChunk(uint32_t chunk) : chunk_(chunk) {}
  intptr_t Send(uint32_t message, uintptr_t w, uintptr_t l) override {
    // The message carries a pointer to the chunk index in w, so w is tested before it is read.
    // Other chunks pass through without effect.
    if (message == WM_TASK_PROGRESS_POS && w != 0 && *reinterpret_cast<const uint32_t*>(w) == chunk_)
      CancelRequested = 1;
    return RecordingSink::Send(message, w, l);
  }

 private:
  uint32_t chunk_;
};

// Runs the same request twice with one mapfile. The first run is stopped after chunk 1, and the
// second must pick up from the map and leave a complete copy.
TEST_F(ImageCopyTest, AStoppedCopyResumesFromItsMapfileWithoutReadingAgain) {
  DeviceInfo device = test::ImageDevice(dir_.File("source.img"));
  BackupRequest request = Request();
  request.sourceDevice = &device;
  request.mapfilePath = dir_.File("copy.map");
  {
    DeviceHandle h{&device};
    h.state = std::make_unique<RecordedReads>(source_);
    StopAtChunk stop(1);  // stopped once the chunk at 2 MiB is copied
    BackupResult result;
    ASSERT_TRUE(CopyBackupRangeFrom(h, "disk", request, &stop, &result));
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.resumed);
  }
  const std::vector<uint8_t> mapBytes = test::ReadFileBytes(request.mapfilePath);
  const std::string map(mapBytes.begin(), mapBytes.end());
  // Chunks 0 and 1 are done, 0x400000 bytes marked +, and the remaining 0x100000 bytes are marked
  // ? as not yet tried.
  EXPECT_NE(map.find("\n0x00000000  0x00400000  +\n0x00400000  0x00100000  ?\n"), std::string::npos) << map;
  // Without this the flag left by the first run would still be set when the second one starts.
  CancelRequested = 0;
  DeviceHandle h{&device};
  // A fresh reader, so its list holds only the reads of the resumed run.
  auto* state = new RecordedReads(source_);
  h.state.reset(state);
  BackupResult result;
  ASSERT_TRUE(CopyBackupRangeFrom(h, "disk", request, nullptr, &result));
  EXPECT_TRUE(result.resumed);
  EXPECT_EQ(state->reads, std::vector<uint64_t>{4 * kMiB}) << "only what was not read yet";
  EXPECT_TRUE(test::ReadFileBytes(request.targetPath) == source_);
  const std::vector<uint8_t> finished = test::ReadFileBytes(request.mapfilePath);
  EXPECT_NE(std::string(finished.begin(), finished.end()).find("\n0x00000000  0x00500000  +\n"), std::string::npos);

  // A mapfile of another source does not fit: one line, nothing read.
  const std::string other = "0x0 + 1\n0x0 0x100000 +\n";
  // This map covers 0x100000 = 1048576 bytes, while the source has 5242880, and that difference is
  // what the error line reports.
  ASSERT_TRUE(test::WriteFileBytes(request.mapfilePath, std::vector<uint8_t>(other.begin(), other.end())));
  test::RecordingSink log;
  DeviceHandle h2{&device};
  h2.state = std::make_unique<RecordedReads>(source_);
  EXPECT_FALSE(CopyBackupRangeFrom(h2, "disk", request, &log, &result));
  EXPECT_EQ(log.Lines(LogError), std::vector<std::string>{"Create backup: the mapfile " + request.mapfilePath +
                                                          " is for a source of 1048576 bytes, this one has 5242880"});
}

// Each text must be refused as a whole. In the second, 4096 + 512 ends at 4608, beyond the size of
// 4096; in the fourth, a sector size of 100 is as unacceptable as none at all.
TEST_F(ImageCopyTest, DamagedMapsAreRefused) {
  const char* const maps[] = {
      "source-start 0\ntarget-start 0\nsize 4096\n512 512\n",                         // no sector size
      "source-start 0\ntarget-start 0\nsize 4096\nsector-size 512\n4096 512\n",      // past the copy
      "source-start 0\ntarget-start 0\nsize 4096\nsector-size 512\n0 8192\n",        // longer than the copy
      "source-start 0\ntarget-start 0\nsize 4096\nsector-size 100\n",                 // no sector size
      "source-start 0\ntarget-start 0\nsize 4096\nsector-size 512\n512 -1\n",        // no number
      "source-start 0\ntarget-start 0\nsize 4096\nsector-size 512\nrm -rf /\n",
  };
  for (const char* text : maps) {
    // The range stops at strlen, so the terminating zero byte does not get into the file.
    ASSERT_TRUE(test::WriteFileBytes(dir_.File("m"), std::vector<uint8_t>(text, text + std::strlen(text))));
    BadSectorMap map;
    std::string why;
    EXPECT_FALSE(ReadBadSectorMap(dir_.File("m"), &map, &why)) << text;
  }
}

// Refusal depends on whether the byte ranges meet, not just on the file being the same. Source 0
// to 1 MiB with target 0.5 to 1.5 MiB overlaps, as does source 1 to 2 MiB with that target; 0 to 1
// MiB into 3 to 4 MiB does not and is allowed.
TEST_F(ImageCopyTest, TheSourceItselfIsNeverTheTarget) {
  struct Case {
    const char* what;
    uint8_t mode;
    uint64_t sourceStart, targetStart, size;
    bool allowed;
  };
  const Case cases[] = {
      {"replacing the source file", BackupCreateNew, 0, 0, kMiB, false},
      {"overlapping ranges of one file", BackupOpenExisting, 0, kMiB / 2, kMiB, false},
      {"overlapping from below", BackupOpenExisting, kMiB, kMiB / 2, kMiB, false},
      {"separate ranges of one file", BackupOpenExisting, 0, 3 * kMiB, kMiB, true},
  };
  for (const Case& c : cases) {
    // Written anew for each case, so that a case which changes the file cannot affect the next
    // one.
    ASSERT_TRUE(test::WriteFileBytes(dir_.File("source.img"), source_));
    BackupRequest request = Request(c.size);
    request.targetPath = dir_.File("./source.img");  // another name of the same file
    request.targetMode = c.mode;
    request.sourceStart = c.sourceStart;
    request.targetStart = c.targetStart;
    test::RecordingSink log;
    EXPECT_EQ(CopyBackupRange(request, &log), c.allowed) << c.what;
    const std::vector<uint8_t> after = test::ReadFileBytes(dir_.File("source.img"));
    if (!c.allowed) {
      EXPECT_TRUE(after == source_) << c.what << ": the source is untouched";
      EXPECT_EQ(log.Lines(LogError).size(), 1u) << c.what;
    } else {
      // Compares with source_ in memory, which still holds the original bytes after the file has
      // been changed.
      EXPECT_TRUE(std::equal(after.begin() + 3 * kMiB, after.begin() + 4 * kMiB, source_.begin())) << c.what;
    }
  }
}

TEST_F(ImageCopyTest, IntoAnExistingFileAtAnOffsetLeavesTheRestAsItWas) {
  // The 0xAB fill marks what must survive: bytes 0 to 999 and everything from 1000 + 1048576 + 100
  // = 1049676 on.
  std::vector<uint8_t> target(4 * kMiB, 0xAB);
  ASSERT_TRUE(test::WriteFileBytes(dir_.File("copy.img"), target));
  BackupRequest request = Request(kMiB + 100);
  request.targetMode = BackupOpenExisting;
  request.targetStart = 1000;
  ASSERT_TRUE(CopyBackupRange(request, nullptr));
  // Applies the same write to the copy in memory, so one comparison checks the new bytes and the
  // untouched ones on both sides.
  std::copy(source_.begin(), source_.begin() + kMiB + 100, target.begin() + 1000);
  EXPECT_TRUE(test::ReadFileBytes(dir_.File("copy.img")) == target);

  // The request still has BackupOpenExisting from above, so a missing target must fail with one
  // error line instead of being created.
  request.targetPath = dir_.File("absent.img");
  test::RecordingSink log;
  EXPECT_FALSE(CopyBackupRange(request, &log)) << "mode 0 opens existing targets only";
  EXPECT_EQ(log.Lines(LogError), std::vector<std::string>{"打开/创建设备失败:" + request.targetPath});
}

}  // namespace
}  // namespace tessaly

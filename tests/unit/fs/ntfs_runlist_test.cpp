/*
 * Feeds hand-written NTFS run lists to DecodeRunList and compares the extents that come out. The
 * first test goes through a table of encodings by way of Decode, and the second calls the decoder
 * directly to pass a limit on the number of runs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/fs/ntfs_runlist.h"

namespace tessaly {
namespace {

std::vector<Extent> Decode(const std::vector<uint8_t>& bytes) {
  std::vector<Extent> runs;
  DecodeRunList(ByteView(bytes.data(), bytes.size()), runs);
  return runs;
}

struct RunCase {
  const char* what;
  std::vector<uint8_t> bytes;
  std::vector<Extent> expected;
};

// The low half of a header byte gives the width of the length field and the high half that of the
// offset, both little-endian. Offsets are signed and relative to the last data run: 0xF0 is -16,
// so 0x40 becomes 0x30. A header without offset bytes is a sparse run with start 0.
TEST(NtfsRunList, DecodesFieldsOfEveryWidth) {
  const RunCase cases[] = {
      {"one-byte fields", {0x11, 0x08, 0x20, 0x00}, {{0x20, 8}}},
      {"four-byte length keeps all 32 bits", {0x14, 0x78, 0x56, 0x34, 0xF2, 0x10, 0x00}, {{0x10, 0xF2345678}}},
      {"negative offset moves back", {0x11, 0x04, 0x40, 0x11, 0x02, 0xF0, 0x00}, {{0x40, 4}, {0x30, 2}}},
      {"sparse run between data runs",
       {0x11, 0x02, 0x10, 0x01, 0x10, 0x11, 0x03, 0x05, 0x00},
       {{0x10, 2}, {0, 16}, {0x15, 3}}},
      {"five-byte offset", {0x51, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, {{0x100000000ull, 1}}},
      {"six-byte offset", {0x61, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, {{0x10000000002ull, 1}}},
      {"seven-byte offset",
       {0x71, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00},
       {{0x1000000000003ull, 1}}},
      {"eight-byte offset",
       {0x81, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00},
       {{0x100000000000004ull, 1}}},
      {"eight-byte length", {0x18, 1, 0, 0, 0, 0, 0, 0, 1, 0x00}, {{0, 0x0100000000000001ull}}},
      {"pair cut off by the end is dropped", {0x11, 0x08, 0x20, 0x22, 0x01}, {{0x20, 8}}},
      {"empty list", {0x00, 0x11, 0x01, 0x01}, {}},
  };
  for (const RunCase& c : cases) {
    const std::vector<Extent> runs = Decode(c.bytes);
    ASSERT_EQ(runs.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].start, c.expected[i].start) << c.what << " run " << i;
      EXPECT_EQ(runs[i].length, c.expected[i].length) << c.what << " run " << i;
    }
  }
}

// The list holds 100 complete runs before its end mark, so the returned 10 can only come from the
// cap.
TEST(NtfsRunList, StopsAtTheRunCap) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 100; ++i) bytes.insert(bytes.end(), {0x11, 0x01, 0x02});
  bytes.push_back(0);
  std::vector<Extent> runs;
  EXPECT_EQ(DecodeRunList(ByteView(bytes.data(), bytes.size()), runs, 10), 10u);
}

}  // namespace
}  // namespace tessaly

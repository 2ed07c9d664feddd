// LZNT1 expansion: known streams, round trips through the test compressor,
// and damaged streams that must fail without touching memory outside the
// buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fs/ntfs_lznt1.h"
#include "fixtures/lznt1_compressor.h"
#include "fixtures/save_fixture.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;

// Expands `stream` into `outSize` bytes; nullopt-like empty result on failure.
bool Expand(const Bytes& stream, size_t outSize, Bytes* out) {
  out->assign(outSize, 0xEE);
  return Lznt1Decompress(stream.data(), stream.size(), out->data(), out->size());
}

Bytes Text(size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i) s += "line " + std::to_string(i % 97) + " of a text that repeats itself\n";
  return Bytes(s.begin(), s.begin() + size);
}

TEST(Lznt1Test, HandMadeStreamsExpandToTheirBytes) {
  // "abc" then a reference 3 back of length 6, in one compressed chunk
  // (header: compressed, size 6 - 1); the second chunk stored as it is.
  Bytes stream = {0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x03, 0x20};
  Bytes out;
  ASSERT_TRUE(Expand(stream, 8192, &out));
  EXPECT_EQ(std::string(out.begin(), out.begin() + 9), "abcabcabc");
  EXPECT_EQ(Bytes(out.begin() + 9, out.end()), Bytes(8192 - 9, 0)) << "short chunk and missing chunks are zeros";

  // A stored chunk, then a compressed one that starts at 4096 whatever the
  // stored chunk's length, then the end marker and bytes after it.
  stream = {0x02, 0x30, 'x', 'y', 'z', 0x02, 0xB0, 0x00, 'q', 'r', 0x00, 0x00, 0x05, 0xB0};
  ASSERT_TRUE(Expand(stream, 12288, &out));
  Bytes want(12288, 0);
  want[0] = 'x', want[1] = 'y', want[2] = 'z', want[4096] = 'q', want[4097] = 'r';
  EXPECT_EQ(out, want);
}

TEST(Lznt1Test, CompressedUnitsRoundTrip) {
  const struct {
    const char* what;
    Bytes data;
  } cases[] = {
      {"text", Text(65536)},
      {"zeros", Bytes(65536, 0)},
      {"random", test::PatternBytes(65536, 7)},
      {"text then zeros", [] {
         Bytes b = Text(10000);
         b.resize(65536, 0);
         return b;
       }()},
      {"partial last chunk", Text(5000)},
      {"short runs between random bytes", [] {
         Bytes b = test::PatternBytes(65536, 11);
         for (size_t i = 0; i < b.size(); ++i)
           if (b[i] % 4 != 0) b[i] = static_cast<uint8_t>(i / 37);
         return b;
       }()},
  };
  for (const auto& c : cases) {
    const Bytes stream = test::Lznt1Compress(c.data.data(), c.data.size());
    Bytes out;
    ASSERT_TRUE(Expand(stream, 65536, &out)) << c.what;
    Bytes want = c.data;
    want.resize(65536, 0);
    EXPECT_EQ(out, want) << c.what;
  }
}

TEST(Lznt1Test, DamagedStreamsFailInsideTheirBuffers) {
  const struct {
    const char* what;
    Bytes stream;
  } cases[] = {
      {"chunk longer than the stream", {0x10, 0xB0, 0x00, 'a'}},
      {"stored chunk longer than the stream", {0xFF, 0x3F, 'a', 'b'}},
      {"reference at the chunk's start", {0x02, 0xB0, 0x01, 0x00, 0x00}},
      {"reference before the chunk's start", {0x03, 0xB0, 0x02, 'a', 0x00, 0x10}},
      {"reference past the chunk's end", [] {
         // 'a' then a run of 4096 bytes: one more than the chunk holds.
         Bytes s = {0x03, 0xB0, 0x02, 'a', 0xFD, 0x0F};
         return s;
       }()},
      {"token cut short", {0x02, 0xB0, 0x02, 'a', 0x00}},
  };
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_FALSE(Expand(c.stream, 4096, &out)) << c.what;
  }
  // A reference that reaches exactly the chunk's end is sound.
  Bytes out;
  EXPECT_TRUE(Expand({0x03, 0xB0, 0x02, 'a', 0xFC, 0x0F}, 4096, &out));
  EXPECT_EQ(out, Bytes(4096, 'a'));
}

}  // namespace
}  // namespace tessaly

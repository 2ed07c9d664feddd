// Finds where a deflate stream ends without inflating it: the blocks are
// decoded symbol by symbol (stored blocks skipped by their length), but no
// output is kept, so nothing is allocated past the code tables.
#include <array>
#include <cstdint>

#include "engine/scan/carve_size.h"
#include "engine/scan/carve_size_formats.h"

namespace tessaly::walk {

namespace {

class BitReader {
 public:
  BitReader(WalkReader& r, uint64_t pos, uint64_t limit) : r_(r), viewBase_(pos), limit_(limit) {}

  // Next n bits (n <= 16), least significant first; false at the limit.
  bool Bits(int n, uint32_t* out) {
    while (count_ < n) {
      if (!Refill()) return false;
      bits_ |= uint32_t{view_.data()[index_++]} << count_;
      count_ += 8;
    }
    *out = bits_ & ((1u << n) - 1);
    bits_ >>= n;
    count_ -= n;
    return true;
  }
  // Drops the bits left in the current byte.
  void AlignToByte() {
    bits_ = 0;
    count_ = 0;
  }
  uint64_t Position() const { return viewBase_ + index_; }
  bool Skip(uint64_t bytes) {
    const uint64_t target = Position() + bytes;
    if (target > limit_) return false;
    view_ = ByteView();
    index_ = 0;
    viewBase_ = target;
    return true;
  }

 private:
  bool Refill() {
    if (index_ < view_.size()) return true;
    const uint64_t next = viewBase_ + index_;
    if (next >= limit_) return false;
    view_ = r_.ViewUpTo(next, WalkReader::kMaxViewBytes);
    viewBase_ = next;
    index_ = 0;
    return view_.size() > 0;
  }

  WalkReader& r_;
  ByteView view_;
  uint64_t viewBase_;
  size_t index_ = 0;
  uint64_t limit_;
  uint32_t bits_ = 0;
  int count_ = 0;
};

// A canonical Huffman code as counts per length and symbols in code order.
struct Huffman {
  std::array<uint16_t, 16> count{};
  std::array<uint16_t, 320> symbol{};

  // False for an over-subscribed set of lengths.
  bool Build(const uint8_t* lengths, int n) {
    count.fill(0);
    for (int i = 0; i < n; ++i) ++count[lengths[i]];
    int left = 1;
    for (int len = 1; len < 16; ++len) {
      left <<= 1;
      left -= count[len];
      if (left < 0) return false;
    }
    std::array<uint16_t, 16> offs{};
    for (int len = 1; len < 15; ++len) offs[len + 1] = static_cast<uint16_t>(offs[len] + count[len]);
    for (int i = 0; i < n; ++i)
      if (lengths[i] != 0) symbol[offs[lengths[i]]++] = static_cast<uint16_t>(i);
    return true;
  }

  // The next symbol, or -1 for a code that is not in the table.
  int Decode(BitReader& in) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      uint32_t bit = 0;
      if (!in.Bits(1, &bit)) return -1;
      code |= static_cast<int>(bit);
      const int c = count[len];
      if (code - c < first) return symbol[index + (code - first)];
      index += c;
      first += c;
      first <<= 1;
      code <<= 1;
    }
    return -1;
  }
};

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Reads the symbols of one Huffman block up to its end-of-block code.
bool SkipCodes(BitReader& in, const Huffman& lengths, const Huffman& distances) {
  for (;;) {
    const int sym = lengths.Decode(in);
    if (sym < 0 || sym > 285) return false;
    if (sym == 256) return true;
    if (sym < 256) continue;
    uint32_t extra = 0;
    if (!in.Bits(kLengthExtra[sym - 257], &extra)) return false;
    const int dist = distances.Decode(in);
    if (dist < 0 || dist > 29) return false;
    if (!in.Bits(kDistExtra[dist], &extra)) return false;
  }
}

bool FixedTables(Huffman& lengths, Huffman& distances) {
  uint8_t l[288];
  int i = 0;
  for (; i < 144; ++i) l[i] = 8;
  for (; i < 256; ++i) l[i] = 9;
  for (; i < 280; ++i) l[i] = 7;
  for (; i < 288; ++i) l[i] = 8;
  uint8_t d[30];
  for (uint8_t& x : d) x = 5;
  return lengths.Build(l, 288) && distances.Build(d, 30);
}

bool DynamicTables(BitReader& in, Huffman& lengths, Huffman& distances) {
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  uint32_t hlit = 0, hdist = 0, hclen = 0;
  if (!in.Bits(5, &hlit) || !in.Bits(5, &hdist) || !in.Bits(4, &hclen)) return false;
  const int nlen = static_cast<int>(hlit) + 257, ndist = static_cast<int>(hdist) + 1;
  if (nlen > 286 || ndist > 30) return false;
  uint8_t codeLengths[19] = {};
  for (uint32_t i = 0; i < hclen + 4; ++i) {
    uint32_t v = 0;
    if (!in.Bits(3, &v)) return false;
    codeLengths[kOrder[i]] = static_cast<uint8_t>(v);
  }
  Huffman lencode;
  if (!lencode.Build(codeLengths, 19)) return false;
  uint8_t all[316] = {};
  int index = 0;
  while (index < nlen + ndist) {
    const int sym = lencode.Decode(in);
    if (sym < 0) return false;
    if (sym < 16) {
      all[index++] = static_cast<uint8_t>(sym);
      continue;
    }
    uint8_t value = 0;
    uint32_t repeat = 0;
    if (sym == 16) {
      if (index == 0 || !in.Bits(2, &repeat)) return false;
      value = all[index - 1];
      repeat += 3;
    } else if (sym == 17) {
      if (!in.Bits(3, &repeat)) return false;
      repeat += 3;
    } else {
      if (!in.Bits(7, &repeat)) return false;
      repeat += 11;
    }
    if (index + static_cast<int>(repeat) > nlen + ndist) return false;
    while (repeat-- > 0) all[index++] = value;
  }
  if (all[256] == 0) return false;  // no end-of-block code
  return lengths.Build(all, nlen) && distances.Build(all + nlen, ndist);
}

}  // namespace

// The offset just past the last byte of the deflate stream at `pos`, or 0
// when the data is not a complete deflate stream below `limit`.
uint64_t DeflateEnd(WalkReader& r, uint64_t pos, uint64_t limit) {
  BitReader in(r, pos, limit);
  Huffman lengths, distances;
  for (uint32_t block = 0; block < kWalkMaxSteps; ++block) {
    uint32_t last = 0, type = 0;
    if (!in.Bits(1, &last) || !in.Bits(2, &type)) return 0;
    if (type == 0) {  // stored: LEN and its complement on a byte boundary
      in.AlignToByte();
      uint32_t len = 0, nlen = 0;
      if (!in.Bits(16, &len) || !in.Bits(16, &nlen) || (len ^ 0xFFFF) != nlen) return 0;
      if (!in.Skip(len)) return 0;
    } else if (type == 1) {
      if (!FixedTables(lengths, distances) || !SkipCodes(in, lengths, distances)) return 0;
    } else if (type == 2) {
      if (!DynamicTables(in, lengths, distances) || !SkipCodes(in, lengths, distances)) return 0;
    } else {
      return 0;
    }
    if (last) return in.Position();
  }
  return 0;
}

}  // namespace tessaly::walk

// Random access to the bytes a carved file's size walk needs. The walk
// starts inside the carving chunk already in memory; what lies beyond it is
// read from the device in 2 MiB pieces into one window kept for the whole
// run, so a walk over a few headers costs no read at all and a long walk
// reads each piece once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/util/bytes.h"

namespace tessaly {

class WalkReader {
 public:
  // Reads up to n bytes at an absolute offset into dst; returns the bytes
  // delivered (0 = failure).
  using Source = std::function<size_t(uint64_t offset, uint8_t* dst, size_t n)>;
  static constexpr size_t kWindowBytes = 2 * 1024 * 1024;
  // The most one View call may ask for.
  static constexpr size_t kMaxViewBytes = 256 * 1024;

  // `end`: the first offset past the readable device (0 = unknown).
  WalkReader(Source source, uint64_t end) : source_(std::move(source)), end_(end) {}

  // Lets the walks use bytes the caller already holds (the carving chunk).
  void Borrow(const uint8_t* data, uint64_t base, size_t length) {
    borrowed_ = data;
    borrowedBase_ = base;
    borrowedLength_ = length;
  }

  // Exactly n bytes at `offset` (n <= kMaxViewBytes), or an empty view when
  // they cannot all be read (device end, failed read). A view stays valid
  // only until the next View, ViewUpTo or Find: copy what must outlive it.
  ByteView View(uint64_t offset, size_t n);
  // Up to n bytes at `offset`, fewer at the device end or a failed read.
  ByteView ViewUpTo(uint64_t offset, size_t n);

  // The offset of the first `pattern` at or after `from` that starts below
  // `limit`; UINT64_MAX when there is none or the bytes cannot be read.
  // With `stopAtZeros`, a whole piece of zeros on the way also ends the
  // search: text formats hold none, and a cut-off file followed by empty
  // space should not be searched to the limit.
  uint64_t Find(uint64_t from, uint64_t limit, std::string_view pattern, bool stopAtZeros = false);

  // True when the n bytes of `v` are all zero.
  static bool AllZero(const ByteView& v);

  uint64_t End() const { return end_; }

 private:
  bool Load(uint64_t offset);

  Source source_;
  uint64_t end_ = 0;
  const uint8_t* borrowed_ = nullptr;
  uint64_t borrowedBase_ = 0;
  size_t borrowedLength_ = 0;
  std::vector<uint8_t> window_;
  uint64_t windowBase_ = 0;
  size_t windowLength_ = 0;
};

}  // namespace tessaly

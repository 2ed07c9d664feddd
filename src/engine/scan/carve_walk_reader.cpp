#include "engine/scan/carve_walk_reader.h"

#include <algorithm>
#include <cstring>

namespace tessaly {

namespace {

// Pieces start on a 4 KiB boundary, which every sector size divides.
constexpr uint64_t kPieceAlign = 4096;

}  // namespace

bool WalkReader::Load(uint64_t offset) {
  const uint64_t base = offset - offset % kPieceAlign;
  uint64_t want = kWindowBytes;
  if (end_ != 0) {
    if (base >= end_) return false;
    want = std::min<uint64_t>(want, end_ - base);
  }
  // Made once, no larger than the device: a small device gets a small window.
  if (window_.empty()) window_.resize(end_ != 0 ? static_cast<size_t>(std::min<uint64_t>(kWindowBytes, end_)) : kWindowBytes);
  want = std::min<uint64_t>(want, window_.size());
  windowBase_ = base;
  windowLength_ = source_ ? source_(base, window_.data(), static_cast<size_t>(want)) : 0;
  if (windowLength_ > want) windowLength_ = 0;
  if (windowLength_ <= offset - base && source_) {
    // A bad sector somewhere in the piece fails all of it: read again only
    // as far as one view needs, so a file that ends before it keeps its walk.
    const uint64_t near = std::min<uint64_t>(want, offset - base + kMaxViewBytes);
    windowLength_ = source_(base, window_.data(), static_cast<size_t>(near));
    if (windowLength_ > near) windowLength_ = 0;
  }
  return windowLength_ > offset - base;
}

ByteView WalkReader::ViewUpTo(uint64_t offset, size_t n) {
  n = std::min(n, kMaxViewBytes);
  if (end_ != 0) {
    if (offset >= end_) return {};
    n = static_cast<size_t>(std::min<uint64_t>(n, end_ - offset));
  }
  if (n == 0) return {};
  if (borrowed_ != nullptr && offset >= borrowedBase_ && offset - borrowedBase_ < borrowedLength_) {
    const size_t at = static_cast<size_t>(offset - borrowedBase_);
    if (borrowedLength_ - at >= n) return ByteView(borrowed_ + at, n);
  }
  const bool inWindow = !window_.empty() && offset >= windowBase_ && offset - windowBase_ < windowLength_;
  if (!inWindow || windowLength_ - (offset - windowBase_) < n) {
    if (!Load(offset)) return {};
  }
  const size_t at = static_cast<size_t>(offset - windowBase_);
  return ByteView(window_.data() + at, std::min(n, windowLength_ - at));
}

ByteView WalkReader::View(uint64_t offset, size_t n) {
  if (n > kMaxViewBytes) return {};
  ByteView v = ViewUpTo(offset, n);
  return v.size() == n ? v : ByteView{};
}

bool WalkReader::AllZero(const ByteView& v) {
  static constexpr uint8_t kZeros[4096] = {};
  for (size_t i = 0; i < v.size(); i += sizeof kZeros) {
    const size_t n = std::min(sizeof kZeros, v.size() - i);
    if (std::memcmp(v.data() + i, kZeros, n) != 0) return false;
  }
  return true;
}

uint64_t WalkReader::Find(uint64_t from, uint64_t limit, std::string_view pattern, bool stopAtZeros) {
  if (pattern.empty()) return UINT64_MAX;
  uint64_t pos = from;
  while (pos < limit) {
    const ByteView v = ViewUpTo(pos, kMaxViewBytes);
    if (v.size() < pattern.size()) return UINT64_MAX;
    if (stopAtZeros && v.size() == kMaxViewBytes && AllZero(v)) return UINT64_MAX;
    const uint8_t* data = v.data();
    const size_t last = v.size() - pattern.size();  // the last start this view can test
    for (size_t i = 0; i <= last;) {
      const void* hit = std::memchr(data + i, static_cast<unsigned char>(pattern[0]), last + 1 - i);
      if (hit == nullptr) break;
      const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
      if (pos + at >= limit) return UINT64_MAX;
      if (std::memcmp(data + at, pattern.data(), pattern.size()) == 0) return pos + at;
      i = at + 1;
    }
    pos += last + 1;
  }
  return UINT64_MAX;
}

}  // namespace tessaly

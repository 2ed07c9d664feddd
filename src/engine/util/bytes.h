// Checked reading of integers from untrusted byte buffers. Every field read
// from device data goes through ByteView: a read that would leave the buffer
// yields 0 instead of touching memory outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tessaly {

class ByteView {
 public:
  ByteView() = default;
  ByteView(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool Has(size_t offset, size_t length) const { return offset <= size_ && length <= size_ - offset; }

  // The sub-range [offset, offset + length), clamped to the buffer.
  ByteView Sub(size_t offset, size_t length = SIZE_MAX) const {
    if (offset >= size_) return {};
    size_t avail = size_ - offset;
    return ByteView(data_ + offset, length < avail ? length : avail);
  }

  uint8_t U8(size_t off) const { return Has(off, 1) ? data_[off] : 0; }
  uint16_t U16(size_t off) const { return static_cast<uint16_t>(Le(off, 2)); }
  uint32_t U32(size_t off) const { return static_cast<uint32_t>(Le(off, 4)); }
  uint64_t U64(size_t off) const { return Le(off, 8); }
  // Little-endian unsigned of 1 to 8 bytes.
  uint64_t Le(size_t off, size_t width) const {
    if (width == 0 || width > 8 || !Has(off, width)) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= uint64_t{data_[off + i]} << (8 * i);
    return v;
  }
  uint16_t Be16(size_t off) const { return static_cast<uint16_t>(Be(off, 2)); }
  uint32_t Be32(size_t off) const { return static_cast<uint32_t>(Be(off, 4)); }
  uint64_t Be64(size_t off) const { return Be(off, 8); }
  uint64_t Be(size_t off, size_t width) const {
    if (width == 0 || width > 8 || !Has(off, width)) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | data_[off + i];
    return v;
  }
  // True when the bytes at `off` equal `text` exactly.
  bool Matches(size_t off, std::string_view text) const {
    return Has(off, text.size()) && std::memcmp(data_ + off, text.data(), text.size()) == 0;
  }
  bool AllZero(size_t off, size_t length) const {
    if (!Has(off, length)) return false;
    for (size_t i = 0; i < length; ++i)
      if (data_[off + i] != 0) return false;
    return true;
  }
  // Bytes from `off` up to the first zero, at most `maxLength`.
  std::string_view ZeroTerminated(size_t off, size_t maxLength) const {
    if (off >= size_) return {};
    size_t avail = size_ - off;
    if (maxLength > avail) maxLength = avail;
    const char* begin = reinterpret_cast<const char*>(data_ + off);
    size_t n = 0;
    while (n < maxLength && begin[n] != 0) ++n;
    return std::string_view(begin, n);
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Overflow-checked arithmetic for offsets and lengths computed from disk data.
// Each returns false (leaving *out untouched) when the result does not fit.
inline bool CheckedAdd(uint64_t a, uint64_t b, uint64_t* out) { return !__builtin_add_overflow(a, b, out); }
inline bool CheckedMul(uint64_t a, uint64_t b, uint64_t* out) { return !__builtin_mul_overflow(a, b, out); }

// 2^exponent when exponent < maxExponent, else 0: shifts read from disk are
// range-checked here before use.
inline uint64_t PowerOfTwo(uint32_t exponent, uint32_t maxExponent = 63) {
  return exponent < maxExponent && exponent < 64 ? (uint64_t{1} << exponent) : 0;
}

inline bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// A sector size from disk is accepted only as a power of two from 512 to 65536.
inline bool IsSaneSectorSize(uint64_t v) { return IsPowerOfTwo(v) && v >= 512 && v <= 65536; }

// A byte range [pos, pos + size) on a device; `end` saturates instead of
// wrapping, so a range computed from corrupt data never wraps around.
struct ByteRange {
  uint64_t pos = 0;
  uint64_t size = 0;
  uint64_t end() const { return size > UINT64_MAX - pos ? UINT64_MAX : pos + size; }
  bool Contains(uint64_t offset) const { return offset >= pos && offset < end(); }
  // The part of this range that lies inside `outer`.
  ByteRange ClampTo(const ByteRange& outer) const {
    uint64_t b = pos > outer.pos ? pos : outer.pos;
    uint64_t e = end() < outer.end() ? end() : outer.end();
    return e > b ? ByteRange{b, e - b} : ByteRange{b, 0};
  }
};

}  // namespace tessaly

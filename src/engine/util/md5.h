// MD5 of a byte stream fed in pieces, as evidence files record it for the
// media they hold (RFC 1321). Used to check an image, not for security.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaly {

class Md5 {
 public:
  Md5();
  void Update(const void* data, size_t length);
  // The digest as 32 lower-case hex digits; the object is spent after it.
  std::string FinishHex();

 private:
  void Block(const uint8_t* block);

  uint32_t state_[4];
  uint64_t length_ = 0;  // bytes fed so far
  uint8_t pending_[64] = {};
  size_t pendingLength_ = 0;
};

}  // namespace tessaly

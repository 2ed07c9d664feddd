/*
 * Implements the three outputs, which differ in how they treat a gap between writes: a file leaves
 * a hole, a stream sends real zeros, and a memory buffer keeps what it already held. Writes come
 * first and Finish last, since Finish supplies any missing tail.
 */
#include "engine/output/data_sink.h"

#include <algorithm>
#include <cstring>

#include "platform/platform_output.h"

namespace tessaly {

bool FileSink::Write(uint64_t at, const uint8_t* data, uint64_t length) {
  if (!platform::PositionedWrite(handle_, data, length, at, &error)) return false;
  end_ = std::max(end_, at + length);
  return true;
}

bool FileSink::Finish(uint64_t length) {
  // If the last 4096 bytes of a 10000-byte file were skipped as zeros, end_ is 5904 and the length
  // must still be set.
  if (end_ == length) return true;  // the file is new: its size is what was written
  return platform::SetFileLength(handle_, length, &error);
}

bool StreamSink::WriteZeros(uint64_t count) {
  static const uint8_t kZeros[65536] = {};
  while (count > 0) {
    const uint64_t n = std::min<uint64_t>(count, sizeof kZeros);
    if (!platform::StreamWrite(handle_, kZeros, n, &error)) return false;
    position_ += n;
    count -= n;
  }
  return true;
}

bool StreamSink::Write(uint64_t at, const uint8_t* data, uint64_t length) {
  // This test also keeps the unsigned gap below from wrapping.
  if (at < position_) {
    error = "stream cannot move back";
    return false;
  }
  if (!WriteZeros(at - position_)) return false;
  if (!platform::StreamWrite(handle_, data, length, &error)) return false;
  position_ += length;
  return true;
}

bool StreamSink::Finish(uint64_t length) {
  if (length < position_) {
    error = "stream already longer than the file";
    return false;
  }
  return WriteZeros(length - position_);
}

bool MemorySink::Write(uint64_t at, const uint8_t* data, uint64_t length) {
  // Returning here keeps the subtraction below from wrapping when the position lies past the
  // buffer.
  if (at >= buffer_.size()) return true;
  const uint64_t n = std::min<uint64_t>(length, buffer_.size() - at);
  std::memcpy(buffer_.data() + at, data, static_cast<size_t>(n));
  return true;
}

}  // namespace tessaly

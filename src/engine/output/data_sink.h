// Where file data goes: a saved file, a stream (stdout) or a memory buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly {

// Receives a file's bytes at growing positions. Positions not written read as
// zeros once Finish has set the length.
class DataSink {
 public:
  virtual ~DataSink() = default;
  virtual bool Write(uint64_t at, const uint8_t* data, uint64_t length) = 0;
  // Makes the output exactly `length` bytes long.
  virtual bool Finish(uint64_t length) = 0;
  // True when positions never written read as zeros, so zero bytes need not
  // be written (a file created new: zeros stay holes).
  virtual bool SkipsZeros() const { return false; }
  // Set when a Write or Finish failed.
  std::string error;
};

// A file created new (empty) for writing; holes are left where nothing is
// written. Finish sets the length only when the writes did not already reach
// it, so a file written whole costs no extra system call.
class FileSink : public DataSink {
 public:
  explicit FileSink(int handle) : handle_(handle) {}
  bool Write(uint64_t at, const uint8_t* data, uint64_t length) override;
  bool Finish(uint64_t length) override;
  bool SkipsZeros() const override { return true; }

 private:
  int handle_;
  uint64_t end_ = 0;  // one past the last byte written
};

// A stream that cannot seek (a pipe, a terminal): gaps are written as zeros.
// Bytes beyond the length given to Finish must not have been written.
class StreamSink : public DataSink {
 public:
  explicit StreamSink(int handle) : handle_(handle) {}
  bool Write(uint64_t at, const uint8_t* data, uint64_t length) override;
  bool Finish(uint64_t length) override;
  uint64_t Position() const { return position_; }

 private:
  bool WriteZeros(uint64_t count);
  int handle_;
  uint64_t position_ = 0;
};

// A zero-filled buffer of fixed length; bytes beyond it are dropped.
class MemorySink : public DataSink {
 public:
  explicit MemorySink(std::vector<uint8_t>& buffer) : buffer_(buffer) {}
  bool Write(uint64_t at, const uint8_t* data, uint64_t length) override;
  bool Finish(uint64_t) override { return true; }

 private:
  std::vector<uint8_t>& buffer_;
};

}  // namespace tessaly

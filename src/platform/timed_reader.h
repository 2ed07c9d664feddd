// Positioned reads that give up after a deadline. A disk that hangs for
// seconds on a bad sector would otherwise hold the whole copy (and its Stop
// button) inside one read; here the read runs on a thread of its own while
// the caller waits at most the timeout, looking at the cancel flag as it
// waits. A read that overruns is abandoned to its thread, which ends when
// the system gives the read back; the next read gets a fresh thread with a
// handle of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tessaly::platform {

class TimedReader {
 public:
  // Reads `path` (opened read-only by each reading thread); `cancel`, when
  // not null, ends a wait early once it holds a non-zero value.
  TimedReader(std::string path, uint32_t timeoutMs, const std::atomic<int32_t>* cancel);
  ~TimedReader();
  TimedReader(const TimedReader&) = delete;
  TimedReader& operator=(const TimedReader&) = delete;

  // As PositionedRead: the bytes read, 0 at the end, -1 on an error, on a
  // timeout or a cancel (then *timedOut tells which, when given).
  int64_t Read(void* buffer, uint64_t length, uint64_t offset, bool* timedOut = nullptr);

  struct Worker;

 private:
  std::string path_;
  uint32_t timeoutMs_;
  const std::atomic<int32_t>* cancel_;
  std::shared_ptr<Worker> worker_;
};

}  // namespace tessaly::platform

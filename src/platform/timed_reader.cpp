// Reads with a deadline: one reading thread per reader, replaced when a read
// overruns.
#include "platform/timed_reader.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform_file.h"

namespace tessaly::platform {

// Shared by the caller and the reading thread, so that an abandoned thread
// still owns the handle and buffer it reads into.
struct TimedReader::Worker {
  std::mutex mutex;
  std::condition_variable wake;  // a request or the end, for the thread
  std::condition_variable done;  // a result, for the caller
  FileHandle file;
  std::vector<uint8_t> buffer;
  uint64_t length = 0;
  uint64_t offset = 0;
  bool requested = false;
  bool finished = false;
  bool quit = false;  // set when the reader ends or abandons this thread
  int64_t result = -1;
  std::thread thread;

  static void Run(std::shared_ptr<Worker> self) {
    std::unique_lock<std::mutex> lock(self->mutex);
    for (;;) {
      self->wake.wait(lock, [&] { return self->requested || self->quit; });
      if (self->quit) return;
      self->requested = false;
      const uint64_t length = self->length, offset = self->offset;
      lock.unlock();
      const int64_t n = PositionedRead(self->file, self->buffer.data(), length, offset);
      lock.lock();
      self->result = n;
      self->finished = true;
      self->done.notify_all();
    }
  }
};

TimedReader::TimedReader(std::string path, uint32_t timeoutMs, const std::atomic<int32_t>* cancel)
    : path_(std::move(path)), timeoutMs_(timeoutMs), cancel_(cancel) {}

TimedReader::~TimedReader() {
  if (!worker_) return;
  {
    std::lock_guard<std::mutex> lock(worker_->mutex);
    worker_->quit = true;
  }
  worker_->wake.notify_all();
  if (worker_->thread.joinable()) worker_->thread.join();
}

int64_t TimedReader::Read(void* buffer, uint64_t length, uint64_t offset, bool* timedOut) {
  if (timedOut) *timedOut = false;
  if (!worker_) {
    auto worker = std::make_shared<Worker>();
    worker->file = OpenReadOnly(path_);
    if (!worker->file.IsOpen()) return -1;
    worker->thread = std::thread(Worker::Run, worker);
    worker_ = std::move(worker);
  }
  Worker& w = *worker_;
  std::unique_lock<std::mutex> lock(w.mutex);
  if (w.buffer.size() < length) w.buffer.resize(length);
  w.length = length;
  w.offset = offset;
  w.finished = false;
  w.requested = true;
  w.wake.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  // Short waits, so that a Stop is seen within a tenth of a second.
  while (!w.finished) {
    const auto now = std::chrono::steady_clock::now();
    const bool cancelled = cancel_ && cancel_->load(std::memory_order_relaxed) != 0;
    if (now >= deadline || cancelled) {
      if (timedOut) *timedOut = !cancelled;
      // The thread ends by itself when its read comes back.
      w.quit = true;
      lock.unlock();
      worker_->thread.detach();
      worker_.reset();
      return -1;
    }
    w.done.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(100)));
  }
  if (w.result > 0) std::memcpy(buffer, w.buffer.data(), static_cast<size_t>(w.result));
  return w.result;
}

}  // namespace tessaly::platform

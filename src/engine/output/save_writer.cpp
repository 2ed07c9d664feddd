/*
 * Small files are recorded in memory by the walk and written by one background thread, so reading
 * need not wait for writing. DeferredSink keeps each sink call with its bytes and the number of
 * log lines sent so far; Submit queues the file, Run replays it through Complete, and TakeOldest
 * gives finished files back in queue order. The mutex guards the queue and its counters but is not
 * held during file output. A file belongs to the writer from Submit until it counts in done_.
 */
#include "engine/output/save_writer.h"

#include <system_error>

#include "platform/platform_output.h"

namespace tessaly {

namespace {
// What may wait in the queue: enough to keep the writer busy, little memory.
constexpr size_t kMaxQueuedFiles = 256;
constexpr uint64_t kMaxQueuedBytes = uint64_t{32} << 20;
// Small files a save writes itself before it starts the writer thread: a
// thread costs more than writing a few files, and most saves of a handful
// of files (one file, one folder) never need it.
constexpr size_t kFilesBeforeWriterThread = 16;
}  // namespace

intptr_t LogCapture::Send(uint32_t message, uintptr_t wParam, uintptr_t) {
  if (message == WM_TASK_LOG && wParam != 0) entries.push_back(*reinterpret_cast<const LogEntry*>(wParam));
  return 0;
}

void LogCapture::Replay(MessageSink* window, size_t count) const {
  for (size_t i = 0; i < count && i < entries.size(); ++i) Log(window, entries[i].source, entries[i].message, entries[i].level);
}

bool DeferredSink::Write(uint64_t at, const uint8_t* data, uint64_t length) {
  // Record the call before appending: the current size of bytes_ is where this data will start.
  // Writes of 4096 and 100 bytes get `from` 0 and 4096. An index stays valid when the vector
  // grows, where a pointer would not.
  calls_.push_back(Call{at, bytes_.size(), length, logs_.entries.size()});
  bytes_.insert(bytes_.end(), data, data + length);
  return true;
}

bool DeferredSink::Finish(uint64_t length) {
  finished_ = true;
  finishLength_ = length;
  logsBeforeFinish_ = logs_.entries.size();
  return true;
}

bool DeferredSink::ReplayOn(FileSink& file, size_t* logsKept) const {
  for (const Call& call : calls_) {
    if (!file.Write(call.at, bytes_.data() + call.from, call.length)) {
      *logsKept = call.logsBefore;
      return false;
    }
  }
  if (finished_ && !file.Finish(finishLength_)) {
    *logsKept = logsBeforeFinish_;
    return false;
  }
  *logsKept = logs_.entries.size();
  return true;
}

void DeferredSink::Release() {
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity until the
  // walk takes the file.
  std::vector<uint8_t>().swap(bytes_);
  calls_.clear();
}

DeferredWriter::~DeferredWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so the writer cannot miss it between testing its condition and going to
    // sleep.
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Files never written (none when the walk waited for them): closed here.
  for (size_t i = next_; i < files_.size(); ++i) platform::CloseOutput(files_[i]->handle);
}

bool DeferredWriter::Submit(std::unique_ptr<DeferredFile>& file) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (failed_) return false;
  // The first 16 files go back to the caller; the 17th starts the thread.
  if (!thread_.joinable() && writtenByCaller_ < kFilesBeforeWriterThread) {
    ++writtenByCaller_;
    return false;
  }
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      failed_ = true;
      return false;
    }
  }
  // Finished files not yet taken do not count here, so the writer's progress alone ends this wait.
  // The limits are tested before the new file is added, so the byte total can pass 32 MiB by one
  // file.
  changed_.wait(lock, [this] {
    return files_.size() - done_ < kMaxQueuedFiles && queuedBytes_ < kMaxQueuedBytes;
  });
  queuedBytes_ += file->data.Bytes();
  files_.push_back(std::move(file));
  changed_.notify_all();
  return true;
}

bool DeferredWriter::OldestDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_ > 0;
}

void DeferredWriter::WaitOldest() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return done_ > 0 || files_.empty(); });
}

std::unique_ptr<DeferredFile> DeferredWriter::TakeOldest() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (done_ == 0) return nullptr;
  std::unique_ptr<DeferredFile> file = std::move(files_.front());
  files_.pop_front();
  --done_;
  // Removing the front shifts every index by one: with three files and two done, next_ and done_
  // both go from 2 to 1.
  --next_;
  changed_.notify_all();
  return file;
}

void DeferredWriter::Complete(DeferredFile& file) {
  FileSink sink(file.handle);
  file.writeFailed = !file.data.ReplayOn(sink, &file.logsKept);
  if (file.writeFailed) file.writeError = sink.error;
  // Times are set after the last write, which would change the modify time again, and before
  // closing, while the handle is still valid.
  if (file.applyTimes && !file.writeFailed &&
      (file.times.modify.valid || file.times.access.valid))
    platform::SetHandleTimes(file.handle, file.times.modify, file.times.access);
  file.closed = platform::CloseOutput(file.handle, &file.closeError);
  file.data.Release();
}

void DeferredWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || next_ < files_.size(); });
    if (next_ >= files_.size()) return;  // stopped with nothing left to write
    DeferredFile* file = files_[next_].get();
    // Taken before Complete, which releases the buffer; afterwards Bytes() is 0 and queuedBytes_
    // would never shrink.
    const uint64_t bytes = file->data.Bytes();
    lock.unlock();
    Complete(*file);
    lock.lock();
    ++next_;
    ++done_;
    queuedBytes_ -= bytes;
    changed_.notify_all();
  }
}

}  // namespace tessaly

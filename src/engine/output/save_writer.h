// Saving many small files without waiting for each write: the save walk
// creates every target file itself, in walk order (so names and "#N"
// variants come out as they always do), reads the file's bytes into memory,
// and hands them to one writer thread, which writes them, sets the times and
// closes the file while the walk reads the next files. Log lines and report
// items are still sent by the walk's thread, in walk order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/output/data_copy.h"
#include "engine/output/data_sink.h"
#include "engine/output/file_times.h"
#include "engine/task/task_state.h"

namespace tessaly {

// Files up to this size go through the writer; larger ones are copied by
// the walk itself in 2 MiB pieces, as they need no memory of their own.
constexpr uint64_t kDeferredFileBytes = uint64_t{1} << 20;

// Keeps log lines instead of showing them, to be sent later in order.
class LogCapture : public MessageSink {
 public:
  intptr_t Send(uint32_t message, uintptr_t wParam, uintptr_t lParam) override;
  // Sends the first `count` kept lines to `window`.
  void Replay(MessageSink* window, size_t count) const;
  void Replay(MessageSink* window) const { Replay(window, entries.size()); }
  std::vector<LogEntry> entries;
};

// Keeps a file's bytes and the sink calls made with them, to be made on the
// real file later by the writer.
class DeferredSink : public DataSink {
 public:
  explicit DeferredSink(const LogCapture& logs) : logs_(logs) {}
  bool Write(uint64_t at, const uint8_t* data, uint64_t length) override;
  bool Finish(uint64_t length) override;
  bool SkipsZeros() const override { return true; }  // as the file sink it stands for

  // Makes the kept calls on `file`. On a failed call, stops there and
  // *logsKept says how many log lines came before that call.
  bool ReplayOn(FileSink& file, size_t* logsKept) const;
  uint64_t Bytes() const { return bytes_.size(); }
  // Frees the bytes once they are written.
  void Release();

 private:
  struct Call {
    uint64_t at;
    size_t from;      // index in bytes_
    uint64_t length;
    size_t logsBefore;
  };
  const LogCapture& logs_;
  std::vector<uint8_t> bytes_;
  std::vector<Call> calls_;
  bool finished_ = false;
  uint64_t finishLength_ = 0;
  size_t logsBeforeFinish_ = 0;
};

// One file handed to the writer: filled by the walk, completed by the writer.
struct DeferredFile {
  DeferredFile() : data(logs) {}
  // Set by the walk.
  int handle = -1;
  bool applyTimes = false;
  NodeTimes times;
  LogCapture logs;  // the lines the read sent
  DeferredSink data;
  // Set by the writer.
  bool writeFailed = false;
  std::string writeError;
  size_t logsKept = 0;
  bool closed = false;
  std::string closeError;
};

// The writer thread and its queue, for one save walk.
class DeferredWriter {
 public:
  DeferredWriter() = default;
  DeferredWriter(const DeferredWriter&) = delete;
  DeferredWriter& operator=(const DeferredWriter&) = delete;
  ~DeferredWriter();

  // Queues a file (waiting while too much is queued) and takes it. False
  // for the first few files of a save, and when no writer thread can run:
  // `file` is then still the caller's, to write itself.
  bool Submit(std::unique_ptr<DeferredFile>& file);
  // True when the oldest queued file is done; Wait blocks until it is.
  bool OldestDone();
  void WaitOldest();
  // The oldest file, once done, leaves the queue.
  std::unique_ptr<DeferredFile> TakeOldest();
  bool Empty() const { return files_.empty(); }

 private:
  void Run();
  static void Complete(DeferredFile& file);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<DeferredFile>> files_;  // in walk order; owned here
  size_t next_ = 0;        // index in files_ of the next file to write
  size_t done_ = 0;        // files at the front of files_ already written
  uint64_t queuedBytes_ = 0;
  bool stop_ = false;
  bool failed_ = false;
  size_t writtenByCaller_ = 0;  // files left to the caller before the thread started
  std::thread thread_;
};

}  // namespace tessaly

/*
 * Divides one large read among standing threads and joins the results into one byte count.
 * ReadInShares cuts the range into shares and hands them to ShareThreads::Run, which publishes the
 * task under the mutex, works on the calling thread too and then waits for the workers. Between
 * runs the workers sleep in Work and recognise a new run by the changed generation. There is one
 * task slot, so calls of Run on the same object must not overlap.
 */
#include "platform/containers/split_read.h"

#include <sched.h>

#include <algorithm>

namespace tessaly::platform::containers {

size_t SplitReadThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return static_cast<size_t>(std::clamp(cpus, 1, 4));
}

ShareThreads::ShareThreads(size_t count) {
  for (size_t i = 1; i <= count; ++i) {
    try {
      threads_.emplace_back([this, i] { Work(i); });
    } catch (...) {  // no more threads to be had: the caller reads the rest
      break;
    }
  }
}

ShareThreads::~ShareThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ShareThreads::Run(size_t n, const std::function<void(size_t)>& task) {
  // With 3 threads and n = 6, the threads take tasks 1 to 3 and the caller does 0, 4 and 5.
  const size_t onThreads = n > 1 ? std::min(n - 1, threads_.size()) : 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    tasks_ = onThreads + 1;
    running_ = onThreads;
    ++generation_;
  }
  if (onThreads > 0) start_.notify_all();
  task(0);
  for (size_t i = onThreads + 1; i < n; ++i) task(i);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return running_ == 0; });
  task_ = nullptr;
}

void ShareThreads::Work(size_t index) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    // A thread this run does not need must leave running_ alone, as it counts only those taking
    // part.
    if (index >= tasks_) continue;
    const std::function<void(size_t)>* task = task_;
    lock.unlock();
    (*task)(index);
    lock.lock();
    if (--running_ == 0) done_.notify_one();
  }
}

int64_t ReadInShares(ShareThreads& threads, size_t readers, uint64_t unit, uint8_t* out, uint64_t length,
                     uint64_t offset, const ShareReader& readShare, std::string* why) {
  struct Share {
    uint64_t at = 0, length = 0;
    int64_t got = 0;
    std::string why;
  };
  if (readers == 0 || unit == 0) return readShare(0, out, length, offset, why);
  std::vector<Share> shares;
  uint64_t at = 0;
  for (uint64_t i = 1; i <= readers && at < length; ++i) {
    uint64_t end = length;
    if (i < readers) {
      // The even boundary, rounded up to the next unit of the media.
      const uint64_t target = offset + length / readers * i;
      // Rounded as a media offset, then made relative again: offset 100, length 1000, 2 readers
      // and unit 256 give target 600, rounded to 768, so end is 668.
      end = std::min(length, (target + unit - 1) / unit * unit - offset);
    }
    if (end > at) {
      Share share;
      share.at = at;
      share.length = end - at;
      shares.push_back(share);
    }
    at = std::max(at, end);
  }
  threads.Run(shares.size(), [&shares, &readShare, out, offset](size_t i) {
    Share& share = shares[i];
    share.got = readShare(i, out + share.at, share.length, offset + share.at, &share.why);
  });
  uint64_t done = 0;
  for (const Share& share : shares) {
    if (share.got < 0) {  // as one read would: the whole read fails
      if (why) *why = share.why;
      return -1;
    }
    done += static_cast<uint64_t>(share.got);
    // Bytes of later shares would lie behind a gap, so they are not counted.
    if (static_cast<uint64_t>(share.got) < share.length) break;
  }
  return static_cast<int64_t>(done);
}

}  // namespace tessaly::platform::containers

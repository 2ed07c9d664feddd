// Large reads of a compressed or table-mapped container split over several
// handles of the same image, each share on its own thread: decompression and
// the library's cluster copies, not the disk, bound such reads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::platform::containers {

// A read at least this large is split: the 2 MiB pieces of saving, copying
// and scanning, not the 1 MiB file-system probe.
constexpr uint64_t kSplitReadBytes = uint64_t{1536} << 10;
// The helper handles cost an open each: they are opened at the large read
// after this many, so a FAT listing (a probe and one FAT window) opens none.
// A process opens them once per image: a closed container is kept a while
// (CloseContainer) with its helpers.
constexpr uint32_t kLargeReadsBeforeSplit = 1;

// Handles a large read is split over: one per CPU this process may run on,
// at most four.
size_t SplitReadThreads();

// Threads that stay for the life of a container, so that a read does not
// start and end threads of its own (which costs more than a share of a
// 2 MiB read on a virtual machine).
class ShareThreads {
 public:
  // `count` threads beside the caller's; fewer when the system gives fewer.
  explicit ShareThreads(size_t count);
  ~ShareThreads();
  ShareThreads(const ShareThreads&) = delete;
  ShareThreads& operator=(const ShareThreads&) = delete;

  // Runs task(i) for every i below `n`: 0 on the calling thread, the others
  // on the threads (those beyond them on the calling thread too). Returns
  // when every task is done.
  void Run(size_t n, const std::function<void(size_t)>& task);

 private:
  void Work(size_t index);

  std::mutex mutex_;
  std::condition_variable start_, done_;
  const std::function<void(size_t)>* task_ = nullptr;
  size_t tasks_ = 0;       // of the current Run
  size_t running_ = 0;     // thread tasks of the current Run not finished
  uint64_t generation_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Reads `length` bytes at `offset` into `out` through `readers` readers:
// share i (split at multiples of `unit` of the media, so that no chunk or
// cluster is decoded twice) goes to readShare(i, ...) through `threads`,
// share 0 on the calling thread. readShare returns the bytes it read or -1
// with its reason. As for one read: a failed share fails the whole read
// (-1 with its reason), and a short one ends it there.
using ShareReader = std::function<int64_t(size_t reader, uint8_t* out, uint64_t length, uint64_t offset,
                                          std::string* why)>;
int64_t ReadInShares(ShareThreads& threads, size_t readers, uint64_t unit, uint8_t* out, uint64_t length,
                     uint64_t offset, const ShareReader& readShare, std::string* why);

}  // namespace tessaly::platform::containers

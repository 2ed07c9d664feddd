#include "platform/containers/split_read.h"

#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace tessaly::platform::containers {

size_t SplitReadThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return static_cast<size_t>(std::clamp(cpus, 1, 4));
}

int64_t ReadInShares(size_t readers, uint64_t unit, uint8_t* out, uint64_t length, uint64_t offset,
                     const ShareReader& readShare, std::string* why) {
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
  std::vector<std::thread> threads;
  for (size_t i = 1; i < shares.size(); ++i) {
    Share& share = shares[i];
    auto run = [&share, &readShare, i, out, offset] {
      share.got = readShare(i, out + share.at, share.length, offset + share.at, &share.why);
    };
    try {
      threads.emplace_back(run);
    } catch (...) {  // no thread to be had: this share is read here
      run();
    }
  }
  shares[0].got = readShare(0, out, shares[0].length, offset, &shares[0].why);
  for (std::thread& t : threads) t.join();
  uint64_t done = 0;
  for (const Share& share : shares) {
    if (share.got < 0) {  // as one read would: the whole read fails
      if (why) *why = share.why;
      return -1;
    }
    done += static_cast<uint64_t>(share.got);
    if (static_cast<uint64_t>(share.got) < share.length) break;
  }
  return static_cast<int64_t>(done);
}

}  // namespace tessaly::platform::containers

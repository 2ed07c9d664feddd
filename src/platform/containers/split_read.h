// Large reads of a compressed or table-mapped container split over several
// handles of the same image, each share on its own thread: decompression and
// the library's cluster copies, not the disk, bound such reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tessaly::platform::containers {

// A read at least this large is split: the 2 MiB pieces of saving, copying
// and scanning, not the 1 MiB file-system probe.
constexpr uint64_t kSplitReadBytes = uint64_t{1536} << 10;
// The helper handles cost an open each: they are opened once this many large
// reads came, a stream of them, which a listing (a probe and a FAT window)
// never reaches.
constexpr uint32_t kLargeReadsBeforeSplit = 3;

// Handles a large read is split over: one per CPU this process may run on,
// at most four.
size_t SplitReadThreads();

// Reads `length` bytes at `offset` into `out` through `readers` readers:
// share i (split at multiples of `unit` of the media, so that no chunk or
// cluster is decoded twice) goes to readShare(i, ...) on a thread of its own,
// share 0 on the calling thread. readShare returns the bytes it read or -1
// with its reason. As for one read: a failed share fails the whole read
// (-1 with its reason), and a short one ends it there.
using ShareReader = std::function<int64_t(size_t reader, uint8_t* out, uint64_t length, uint64_t offset,
                                          std::string* why)>;
int64_t ReadInShares(size_t readers, uint64_t unit, uint8_t* out, uint64_t length, uint64_t offset,
                     const ShareReader& readShare, std::string* why);

}  // namespace tessaly::platform::containers

// Reads of a block device that bypass the system's page cache, for reading
// a failing disk sector by sector: a cached read of one sector asks the
// device for a whole page (and its read-ahead), so each bad sector nearby is
// asked for again with every sector read beside it; an uncached read asks
// for exactly the sectors read.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform_file.h"

namespace tessaly::platform {

class UncachedReads {
 public:
  virtual ~UncachedReads() = default;
  // Reads `length` bytes at `offset`: the count read, 0 at the end, -1 on a
  // read error. kNotAligned when offset or length is not a whole number of
  // the device's sectors (or too long to take at once): read it cached.
  static constexpr int64_t kNotAligned = -2;
  virtual int64_t Read(void* buffer, uint64_t length, uint64_t offset) = 0;
};

// Uncached reads of the block device open as `file`; null for other files
// and where the system offers none.
std::unique_ptr<UncachedReads> OpenUncachedReads(const FileHandle& file);

}  // namespace tessaly::platform

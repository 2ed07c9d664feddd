// Reads of a container's own files by its format's maps.
#pragma once

#include <cstdint>

#include "platform/platform_file.h"

namespace tessaly::image {

// All `length` bytes at `offset` of `file`; false when the file ends first
// or a read fails.
inline bool ReadExactly(const platform::FileHandle& file, uint8_t* bytes, uint64_t length, uint64_t offset) {
  return platform::PositionedRead(file, bytes, length, offset) == static_cast<int64_t>(length);
}

}  // namespace tessaly::image

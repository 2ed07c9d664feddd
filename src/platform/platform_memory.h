// Memory for the large buffers that data is copied through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessaly::platform {

struct PieceMemoryFree {
  void operator()(uint8_t* p) const;
};
using PieceMemory = std::unique_ptr<uint8_t[], PieceMemoryFree>;

// `bytes` of uninitialised memory for a copy buffer, or null when none is
// left. A buffer of 2 MiB or more is asked for in large pages where the
// system offers them: touching it then costs one page fault instead of 512,
// which on some virtual machines costs more than the copy itself.
PieceMemory AllocatePieceMemory(size_t bytes);

}  // namespace tessaly::platform

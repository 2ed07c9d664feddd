// Copy buffers on Windows: plain heap memory. Large pages there need a
// privilege an ordinary user lacks, so none are asked for.
#include <cstdlib>

#include "platform/platform_memory.h"

namespace tessaly::platform {

void PieceMemoryFree::operator()(uint8_t* p) const { std::free(p); }

PieceMemory AllocatePieceMemory(size_t bytes) {
  return PieceMemory(static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes)));
}

}  // namespace tessaly::platform

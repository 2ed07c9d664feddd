#include <sys/mman.h>

#include <cstdlib>

#include "platform/platform_memory.h"

namespace tessaly::platform {

namespace {
constexpr size_t kLargePage = size_t{2} << 20;
}  // namespace

void PieceMemoryFree::operator()(uint8_t* p) const { std::free(p); }

PieceMemory AllocatePieceMemory(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes < kLargePage) return PieceMemory(static_cast<uint8_t*>(std::malloc(bytes)));
  // Whole large pages, aligned to one, so the advice can take effect.
  const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  if (rounded < bytes) return PieceMemory();
  void* p = std::aligned_alloc(kLargePage, rounded);
  if (p == nullptr) return PieceMemory();
  ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only: small pages still work
  return PieceMemory(static_cast<uint8_t*>(p));
}

}  // namespace tessaly::platform

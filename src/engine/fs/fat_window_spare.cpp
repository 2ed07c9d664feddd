#include "engine/fs/fat_window_spare.h"

#include <utility>

namespace tessaly {

namespace {
// Larger windows are not kept: no FAT window is larger.
constexpr size_t kLargestSpare = size_t{2} << 20;
thread_local UninitializedBytes tSpareWindow;
}  // namespace

void ParkFatWindow(UninitializedBytes& window) {
  window.clear();
  if (window.capacity() > tSpareWindow.capacity() && window.capacity() <= kLargestSpare) {
    std::swap(window, tSpareWindow);
    window.clear();
  }
  window.shrink_to_fit();
}

void TakeFatWindow(UninitializedBytes& window, size_t bytes) {
  if (window.capacity() >= bytes || tSpareWindow.capacity() < bytes) return;
  std::swap(window, tSpareWindow);
  tSpareWindow.clear();  // the window's smaller memory, until a larger one is parked
}

}  // namespace tessaly

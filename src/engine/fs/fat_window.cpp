#include "engine/fs/fat_window.h"

namespace tessaly {

namespace {
// Larger windows are not kept: no FAT window is larger.
constexpr size_t kLargestSpare = size_t{2} << 20;
thread_local FatWindow tSpareWindow;
}  // namespace

void ParkFatWindow(FatWindow& window) {
  window.clear();
  if (window.capacity() > tSpareWindow.capacity() && window.capacity() <= kLargestSpare) window.swap(tSpareWindow);
  window.Release();  // the smaller of the two
}

void TakeFatWindow(FatWindow& window, size_t bytes) {
  if (window.capacity() >= bytes || tSpareWindow.capacity() < bytes) return;
  window.swap(tSpareWindow);
  tSpareWindow.clear();  // the window's smaller memory, until a larger one is parked
}

}  // namespace tessaly

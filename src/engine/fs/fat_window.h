// The bytes of a FAT window (a piece of the allocation table held in
// memory), and a spare one per thread: the memory outlives the mount or the
// operation that read it, so mounting, viewing and saving volume after
// volume does not allocate and fault in a fresh window each time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace tessaly {

// Grown without clearing (every byte is read, or zero-filled by the read,
// right after) and emptied without a pass over its bytes.
class FatWindow {
 public:
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }

  // Makes the window `bytes` long; its contents are not kept.
  void SetSize(size_t bytes) {
    if (bytes > capacity_) {
      bytes_.reset(new uint8_t[bytes]);
      capacity_ = bytes;
    }
    size_ = bytes;
  }
  void clear() { size_ = 0; }
  // Frees the memory.
  void Release() {
    bytes_.reset();
    size_ = capacity_ = 0;
  }
  void swap(FatWindow& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Empties `window`, keeping its memory as this thread's spare when it is
// larger than the spare (which is at most one window of 2 MiB).
void ParkFatWindow(FatWindow& window);

// Gives `window` the spare's memory when it holds less than `bytes` and the
// spare can hold them.
void TakeFatWindow(FatWindow& window, size_t bytes);

}  // namespace tessaly

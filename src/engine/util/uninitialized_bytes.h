// A byte vector whose growth leaves the new bytes uninitialised: for buffers
// that are read into right after they grow (the FAT window), where clearing
// a megabyte first only costs page faults and a pass over memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tessaly {

template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  // resize() value-initialises through construct(p); default-initialise instead.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using UninitializedBytes = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

}  // namespace tessaly

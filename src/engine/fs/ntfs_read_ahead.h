// Reading many MFT records in MFT order (saving a folder of thousands of
// files) with few device reads: records are served from one read of the MFT
// around them instead of one read each.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/fs/file_tree.h"

namespace tessaly {

// Read-ahead over the MFT extents of a mounted partition, for one operation.
// The window starts at the record asked for and reaches forward inside its
// extent. Its length adapts: it doubles while a window serves more than one
// record and shrinks back to a single record while every window serves one,
// so records visited out of order cost no more than reading them one by one.
class MftReadAhead {
 public:
  // Copies the `size` bytes of the record at absolute `offset` into `out`.
  // False when they cannot be read; the failed read is logged as a single
  // record read would be.
  bool Read(MountContext& context, DeviceHandle& h, uint64_t offset, uint32_t size, uint8_t* out);

  // Largest window: 256 records of 1 KiB.
  static constexpr uint64_t kMaxWindow = 256 * 1024;

 private:
  bool ReadSingle(MountContext& context, DeviceHandle& h, uint64_t offset, uint32_t size, uint8_t* out);

  std::vector<uint8_t> window_;
  uint64_t start_ = 0;   // absolute offset of window_[0]
  uint64_t length_ = 0;  // bytes of window_ that hold device data
  uint64_t span_ = 0;    // length of the next window
  uint32_t served_ = 0;  // records the current window has served
  // A window read that failed: the records inside it are read one by one.
  uint64_t failedStart_ = 0;
  uint64_t failedEnd_ = 0;
};

}  // namespace tessaly

#include "engine/fs/ntfs_read_ahead.h"

#include <algorithm>
#include <cstring>

#include "engine/device/device_log.h"
#include "engine/util/bytes.h"

namespace tessaly {

bool MftReadAhead::ReadSingle(MountContext& context, DeviceHandle& h, uint64_t offset, uint32_t size, uint8_t* out) {
  std::memset(out, 0, size);
  return ReadDeviceLogged(h, context.logWindow, out, size, offset) != 0;
}

bool MftReadAhead::Read(MountContext& context, DeviceHandle& h, uint64_t offset, uint32_t size, uint8_t* out) {
  uint64_t end = 0;
  if (size == 0 || !CheckedAdd(offset, size, &end)) return false;
  if (offset >= start_ && end <= start_ + length_) {
    std::memcpy(out, window_.data() + (offset - start_), size);
    ++served_;
    return true;
  }
  if (offset < failedEnd_ && end > failedStart_) return ReadSingle(context, h, offset, size, out);

  // The extent that holds the record bounds the window: nothing outside the
  // MFT is read ahead.
  auto it = context.mftExtents.upper_bound(offset);
  if (it == context.mftExtents.begin()) return ReadSingle(context, h, offset, size, out);
  --it;
  uint64_t extentEnd = 0;
  if (!CheckedAdd(it->first, it->second.length, &extentEnd) || end > extentEnd)
    return ReadSingle(context, h, offset, size, out);

  if (length_ == 0)
    span_ = uint64_t{size} * 16;
  else if (served_ > 1)
    span_ = std::min(span_ * 2, kMaxWindow);
  else
    span_ = std::max<uint64_t>(span_ / 2, size);
  span_ = std::max<uint64_t>(span_, size);
  const uint64_t length = std::min(span_, extentEnd - offset);
  if (window_.size() < length) window_.resize(static_cast<size_t>(length));
  std::memset(window_.data(), 0, static_cast<size_t>(length));
  start_ = offset;
  served_ = 0;
  if (ReadDevice(h, window_.data(), static_cast<uint32_t>(length), offset) == 0) {
    // Some sector of the window is unreadable: its records are read one by
    // one, so each failure is logged where it is and the others still come.
    length_ = 0;
    failedStart_ = offset;
    failedEnd_ = offset + length;
    return ReadSingle(context, h, offset, size, out);
  }
  length_ = length;
  std::memcpy(out, window_.data(), size);
  served_ = 1;
  return true;
}

}  // namespace tessaly

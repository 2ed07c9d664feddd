/*
 * Serves a bounded window of a device from a buffer that fills as it is read. The constructor
 * fixes the window's size and one flag per sector; Read checks the range, has Fetch load the
 * sectors still missing, and copies from the buffer. The device is open only during a probe or a
 * fetch that needs it.
 */
#include "ui/hex/device_sector_source.h"

#include <algorithm>
#include <cstring>

namespace tessaly::ui {

DeviceSectorSource::DeviceSectorSource(DeviceInfo& device, uint64_t startOffset,
                                       MessageSink* logWindow)
    : device_(device), start_(startOffset), log_(logWindow) {
  // An unknown size (0) keeps the whole window; past the end nothing is shown.
  uint64_t size = kDeviceHexWindow;
  if (device.sizeBytes != 0) size = start_ < device.sizeBytes ? std::min<uint64_t>(size, device.sizeBytes - start_) : 0;
  size = std::min<uint64_t>(size, UINT64_MAX - start_);  // offsets below never wrap
  size_ = static_cast<qint64>(size);
  window_ = QByteArray(size_, '\0');
  // Rounded up so that a cut last sector gets a flag: 1000 bytes left on the device make 2
  // sectors, the second with 488 bytes.
  fetched_.assign(static_cast<size_t>((size_ + kHexSectorSize - 1) / kHexSectorSize), false);
}

std::string DeviceSectorSource::DeviceName() const {
  return device_.displayName.empty() ? device_.path : device_.displayName;
}

bool DeviceSectorSource::Probe() {
  DeviceHandle handle{&device_};
  if (!OpenDevice(handle, AccessRead)) {
    LogOpenFailure(log_, "error", DeviceName(), LogError);
    return false;
  }
  CloseDevice(handle);
  // An empty window is logged but still answers true, so callers must check Size() as well.
  if (size_ == 0) LogReadFailure(log_, "error", DeviceName(), LogError, start_);
  return true;
}

void DeviceSectorSource::Read(qint64 offset, qint64 length, char* out) {
  // A range not wholly inside the window leaves the output untouched. Subtracting from size_
  // avoids the overflow that offset + length could cause.
  if (offset < 0 || length <= 0 || offset > size_ || length > size_ - offset) return;
  // The end is exclusive and rounded up: 100 bytes at offset 500 touch sectors 0 and 1, so the
  // call is Fetch(0, 2).
  Fetch(offset / kHexSectorSize, (offset + length + kHexSectorSize - 1) / kHexSectorSize);
  std::memcpy(out, window_.constData() + offset, static_cast<size_t>(length));
}

void DeviceSectorSource::Fetch(qint64 firstSector, qint64 endSector) {
  const qint64 sectors = static_cast<qint64>(fetched_.size());
  endSector = std::min(endSector, sectors);
  if (std::all_of(fetched_.begin() + firstSector, fetched_.begin() + endSector, [](bool f) { return f; }))
    return;

  DeviceHandle handle{&device_};
  const bool open = !openFailed_ && OpenDevice(handle, AccessRead);
  if (!open && !openFailed_) {
    LogOpenFailure(log_, "error", DeviceName(), LogError);
    openFailed_ = true;  // one line is enough; the window stays zero
  }
  for (qint64 s = firstSector; s < endSector;) {
    if (fetched_[s]) { ++s; continue; }
    // The run s to e is flagged before it is read, so a failed sector is not tried again and keeps
    // its zeros.
    qint64 e = s;
    while (e < endSector && !fetched_[e]) fetched_[e++] = true;
    if (open) {
      const qint64 from = s * kHexSectorSize;
      // The last run stops at the window's end: sectors 0 and 1 of a 1000-byte window read 1000
      // bytes, not 1024, which would overrun the buffer.
      const qint64 bytes = std::min<qint64>(e * kHexSectorSize, size_) - from;
      const uint64_t at = start_ + static_cast<uint64_t>(from);
      ++readCalls_;
      if (ReadDevice(handle, window_.data() + from, static_cast<uint32_t>(bytes), at) == 0) {
        // Clears whatever a failed read may have left; the whole run becomes zeros, not just one
        // sector.
        std::memset(window_.data() + from, 0, static_cast<size_t>(bytes));
        LogReadFailure(log_, "error", DeviceName(), LogError, at);
      }
    }
    s = e;
  }
  if (open) CloseDevice(handle);
}

}  // namespace tessaly::ui

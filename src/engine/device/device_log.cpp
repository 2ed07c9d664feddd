#include "engine/device/device_log.h"

#include <algorithm>
#include <cstring>

namespace tessaly {

std::string DeviceLogName(const DeviceInfo* device) {
  if (device == nullptr) return std::string();
  return device->displayName.empty() ? device->path : device->displayName;
}

uint32_t ReadDeviceLogged(DeviceHandle& h, MessageSink* log, void* buffer, uint32_t length, uint64_t offset) {
  const bool wholeKnownBad = length > 0 && KnownBadRead(h, offset, length);
  const uint32_t got = ReadDevice(h, buffer, length, offset);
  if (got != 0 || buffer == nullptr || length == 0) {
    // Only what the read left out is cleared: a caller's buffer may be large
    // and mostly filled by the read.
    if (got != 0) std::memset(static_cast<uint8_t*>(buffer) + got, 0, length - got);
    else if (buffer != nullptr) std::memset(buffer, 0, length);
    if (got == 0) LogReadFailure(log, "error", DeviceLogName(h.device), LogError, offset);
    return got;
  }
  std::memset(buffer, 0, length);
  // One bad sector fails the whole read: read again sector by sector so that
  // only the bad sectors are lost. Nothing lies beyond the end of the device,
  // so a read there is not split up.
  const uint64_t deviceSize = h.device != nullptr ? h.device->sizeBytes : 0;
  const int32_t deviceSector = h.device != nullptr ? h.device->sectorSize : 0;
  const uint32_t sector = deviceSector >= 512 && deviceSector <= 65536 && (deviceSector & (deviceSector - 1)) == 0
                              ? static_cast<uint32_t>(deviceSector)
                              : 512;
  if (length <= sector || (deviceSize != 0 && offset >= deviceSize)) {
    if (!(length <= sector && wholeKnownBad)) LogReadFailure(log, "error", DeviceLogName(h.device), LogError, offset);
    return 0;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t delivered = 0;
  bool inBadRun = false;
  // Sector by sector without reading ahead (into the bad area again).
  SetDeviceReadAhead(h, false);
  for (uint32_t done = 0; done < length;) {
    // Pieces end on the device's sector boundaries.
    const uint32_t piece =
        static_cast<uint32_t>(std::min<uint64_t>(length - done, sector - (offset + done) % sector));
    const bool knownBefore = KnownBadRead(h, offset + done, piece);
    const uint32_t n = ReadDevice(h, out + done, piece, offset + done);
    if (n == 0) {
      std::memset(out + done, 0, piece);
      // A run of bad sectors is one failure: one line at its first sector,
      // and none for a sector this operation already found bad.
      if (!inBadRun && !knownBefore) LogReadFailure(log, "error", DeviceLogName(h.device), LogError, offset + done);
      inBadRun = true;
    } else {
      delivered = done + n;
      inBadRun = false;
    }
    done += piece;
  }
  SetDeviceReadAhead(h, true);
  return delivered;
}

}  // namespace tessaly

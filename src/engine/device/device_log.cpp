#include "engine/device/device_log.h"

#include <cstring>

namespace tessaly {

std::string DeviceLogName(const DeviceInfo* device) {
  if (device == nullptr) return std::string();
  return device->displayName.empty() ? device->path : device->displayName;
}

uint32_t ReadDeviceLogged(DeviceHandle& h, MessageSink* log, void* buffer, uint32_t length, uint64_t offset) {
  if (buffer != nullptr) std::memset(buffer, 0, length);
  const uint32_t got = ReadDevice(h, buffer, length, offset);
  if (got == 0) {
    if (buffer != nullptr) std::memset(buffer, 0, length);
    LogReadFailure(log, "error", DeviceLogName(h.device), LogError, offset);
  }
  return got;
}

}  // namespace tessaly

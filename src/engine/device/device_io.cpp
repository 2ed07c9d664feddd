// The engine's one way to device bytes: open, positioned read, close.
#include <algorithm>

#include "engine/device/device_info.h"
#include "engine/device/raid_io.h"
#include "platform/platform_file.h"

namespace tessaly {

bool OpenDevice(DeviceHandle& h, uint32_t /*access*/) {
  if (h.device == nullptr) return false;
  switch (h.device->kind) {
    case PhysicalDisk:
    case ImageFile:
      h.osHandle = platform::OpenReadOnly(h.device->path);
      return h.osHandle >= 0;
    case VirtualRaid:
      h.osHandle = -1;
      return OpenRaidMembers(*h.device);
    default:
      return false;
  }
}

void CloseDevice(DeviceHandle& h) {
  if (h.device == nullptr) {
    platform::CloseHandle(h.osHandle);
    h.osHandle = -1;
    return;
  }
  switch (h.device->kind) {
    case PhysicalDisk:
    case ImageFile:
      platform::CloseHandle(h.osHandle);
      h.osHandle = -1;
      break;
    case VirtualRaid:
      CloseRaidMembers(*h.device);
      break;
    default:
      break;
  }
}

uint32_t ReadDevice(DeviceHandle& h, void* buffer, uint32_t length, uint64_t offset) {
  if (h.device == nullptr || buffer == nullptr || length == 0) return 0;
  switch (h.device->kind) {
    case PhysicalDisk:
    case ImageFile: {
      int64_t n = platform::PositionedRead(h.osHandle, buffer, length, offset);
      return n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    case VirtualRaid:
      return ReadRaid(*h.device, buffer, length, offset);
    default:
      return 0;
  }
}

namespace {
template <typename Pred>
void RemovePartitionsIf(DeviceInfo& device, Pred pred) {
  device.partitions.remove_if(pred);
}
}  // namespace

void ClearScanState(DeviceInfo& device, bool keepScanData) {
  if (!keepScanData) {
    device.scanRange = ScanRange{};
    device.scanResult.Clear();
  }
  RemovePartitionsIf(device, [](const PartitionInfo& p) { return p.origin != 0; });
}

void DropFoundPartitions(DeviceInfo& device) {
  device.carvedFiles.clear();
  RemovePartitionsIf(device, [](const PartitionInfo& p) { return p.origin == 8 || p.origin == 16; });
}

void ResetDeviceLayout(DeviceInfo& device) {
  DropFoundPartitions(device);
  ClearScanState(device, false);
  device.partitions.clear();
  device.raid.rows.clear();
  device.raid.periodLength = 0;
  device.raid.stripeWidth = 0;
  device.raid.blockSize = 0;
  device.raid.memberStart = 0;
  device.sizeBytes = 0;
}

}  // namespace tessaly

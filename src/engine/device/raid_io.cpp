#include "engine/device/raid_io.h"

#include "engine/device/device_info.h"
#include "platform/platform_file.h"

namespace tessaly {

// The virtual RAID reader is not built yet: opening fails, so no operation
// reads a RAID device.
bool OpenRaidMembers(DeviceInfo& /*device*/) { return false; }

void CloseRaidMembers(DeviceInfo& device) {
  for (auto& member : device.raid.members) {
    platform::CloseHandle(member.osHandle);
    member.osHandle = -1;
  }
}

uint32_t ReadRaid(DeviceInfo& /*device*/, void* /*buffer*/, uint32_t /*length*/, uint64_t /*offset*/) {
  return 0;
}

}  // namespace tessaly

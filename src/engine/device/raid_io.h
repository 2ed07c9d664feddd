// Reading a VirtualRaid device through its layout. Until the RAID layout is
// built these fail cleanly: nothing is opened and nothing is delivered.
#pragma once

#include <cstdint>

namespace tessaly {
struct DeviceInfo;
bool OpenRaidMembers(DeviceInfo& device);
void CloseRaidMembers(DeviceInfo& device);
uint32_t ReadRaid(DeviceInfo& device, void* buffer, uint32_t length, uint64_t offset);
}  // namespace tessaly

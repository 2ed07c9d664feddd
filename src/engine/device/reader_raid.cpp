// Reading a VirtualRaid device through its layout. Until the RAID layout is
// built this fails cleanly: nothing is opened, so nothing is read. When it
// is built, the open members' handles live in this reader's state.
#include "engine/device/device_reader.h"

namespace tessaly {

std::unique_ptr<DeviceReaderState> OpenRaidReader(DeviceInfo& /*device*/, uint32_t /*access*/, std::string* why) {
  if (why) *why = "virtual RAID reading is not available";
  return nullptr;
}

}  // namespace tessaly

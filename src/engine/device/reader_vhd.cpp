// Reading a device kept in a container image.
// Virtual PC and Hyper-V disks: VHD (fixed, dynamic, differencing) and VHDX.
#include "engine/device/reader_container.h"

namespace tessaly {

// Every caller asks for read access; the container is opened read-only
// whatever `access` says, so the source is never written.
std::unique_ptr<DeviceReaderState> OpenVhdReader(DeviceInfo& device, uint32_t /*access*/, std::string* why) {
  return ContainerState(platform::OpenVhdContainer(device.path, why));
}

}  // namespace tessaly

// Reading a device kept in a container image.
// VMware disks: a descriptor with its extent files, or a sparse file with its own descriptor.
#include "engine/device/reader_container.h"

namespace tessaly {

// Every caller asks for read access; the container is opened read-only
// whatever `access` says, so the source is never written.
std::unique_ptr<DeviceReaderState> OpenVmdkReader(DeviceInfo& device, uint32_t /*access*/, std::string* why) {
  return ContainerState(platform::OpenVmdkContainer(device.path, why));
}

}  // namespace tessaly

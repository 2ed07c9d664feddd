// Reading a device kept in a container image.
// QEMU copy-on-write disks, over their backing file when they have one.
#include "engine/device/reader_container.h"
#include "engine/image/mapped_reads.h"

namespace tessaly {

// Every caller asks for read access; the container is opened read-only
// whatever `access` says, so the source is never written.
std::unique_ptr<DeviceReaderState> OpenQcowReader(DeviceInfo& device, uint32_t /*access*/, std::string* why) {
  return ContainerState(platform::OpenQcowContainer(device.path, image::MakeQcowMappedReads, why));
}

}  // namespace tessaly

// Reading a raw image split into pieces (disk.001, disk.002 ...) as one disk.
#include "engine/device/reader_container.h"

namespace tessaly {

// Every caller asks for read access; the pieces are opened read-only
// whatever `access` says, so the source is never written.
std::unique_ptr<DeviceReaderState> OpenSplitRawReader(DeviceInfo& device, uint32_t /*access*/, std::string* why) {
  return ContainerState(platform::OpenSplitRawContainer(device.path, why));
}

}  // namespace tessaly

// Reading a device kept in a container image.
// EWF evidence files: the segment set of the given file (E01, E02 ...), compressed or not.
#include "engine/device/reader_container.h"
#include "engine/image/mapped_reads.h"

namespace tessaly {

// Every caller asks for read access; the container is opened read-only
// whatever `access` says, so the source is never written.
std::unique_ptr<DeviceReaderState> OpenEwfReader(DeviceInfo& device, uint32_t /*access*/, std::string* why) {
  return ContainerState(platform::OpenEwfContainer(device.path, image::MakeEwfMappedReads, why));
}

}  // namespace tessaly

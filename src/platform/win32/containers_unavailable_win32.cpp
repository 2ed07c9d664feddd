// The container libraries (libewf, libvmdk, libvhdi, libqcow) are not part
// of the Windows build: such an image is refused with a reason that says so.
#include "platform/platform_containers.h"

namespace tessaly::platform {
namespace {
std::unique_ptr<ContainerImage> Unavailable(const char* format, std::string* why) {
  if (why) *why = std::string(format) + " images are not available in this build";
  return nullptr;
}
}  // namespace

std::unique_ptr<ContainerImage> OpenEwfContainer(const std::string&, const MappedReadsMaker&, std::string* why) {
  return Unavailable("EWF", why);
}
std::unique_ptr<ContainerImage> OpenVmdkContainer(const std::string&, std::string* why) {
  return Unavailable("VMDK", why);
}
std::unique_ptr<ContainerImage> OpenVhdContainer(const std::string&, std::string* why) {
  return Unavailable("VHD", why);
}
std::unique_ptr<ContainerImage> OpenQcowContainer(const std::string&, const MappedReadsMaker&, std::string* why) {
  return Unavailable("QCOW", why);
}

// No container is read here, so none reads more than its own file.
std::vector<std::string> ContainerFileNames(ContainerKind, const std::string& path) { return {path}; }

std::unique_ptr<ContainerImage> OpenSplitRawContainer(const std::string&, std::string* why) {
  return Unavailable("split raw", why);
}
// Pieces are not joined here: the first piece reads as a flat image.
bool IsSplitRawStart(const std::string&) { return false; }

void CloseContainer(std::unique_ptr<ContainerImage>) {}
void SetKeepClosedContainers(bool) {}

}  // namespace tessaly::platform

// Virtual PC and Hyper-V disks (VHD fixed, dynamic and differencing; VHDX)
// through libvhdi. A differencing disk is read over its parent, found beside
// it by the name it records.
#include <libvhdi.h>

#include <vector>

#include "platform/containers/container_support.h"
#include "platform/containers/idle_containers.h"
#include "platform/platform_containers.h"

namespace tessaly::platform {
namespace {

using namespace containers;

std::string ErrorText(libvhdi_error_t** error, const std::string& what) {
  return LibraryErrorText(error, libvhdi_error_backtrace_sprint, libvhdi_error_free, what);
}

class VhdContainer final : public ContainerImage {
 public:
  ~VhdContainer() override {
    // The child first: it reads through its parent until it is closed.
    for (auto& [file, opened] : chain_) {
      if (opened) libvhdi_file_close(file, nullptr);
      libvhdi_file_free(&file, nullptr);
    }
  }

  bool Open(const std::string& path, std::string* why) {
    libvhdi_file_t* top = OpenOne(path, why);
    if (top == nullptr) return false;
    size64_t size = 0;
    libvhdi_error_t* error = nullptr;
    if (libvhdi_file_get_media_size(top, &size, &error) != 1) {
      if (why) *why = ErrorText(&error, "VHD image records no media size");
      return false;
    }
    facts_.mediaSize = size;
    uint32_t bytesPerSector = 0;
    if (libvhdi_file_get_bytes_per_sector(top, &bytesPerSector, nullptr) == 1) facts_.bytesPerSector = bytesPerSector;
    return true;
  }

  int64_t Read(void* buffer, uint64_t length, uint64_t offset, std::string* why) override {
    const uint64_t n = ClampToMedia(length, offset, facts_.mediaSize);
    if (n == 0) return 0;
    libvhdi_error_t* error = nullptr;
    const ssize_t got = libvhdi_file_read_buffer_at_offset(chain_.front().first, buffer, static_cast<size_t>(n),
                                                           static_cast<off64_t>(offset), &error);
    if (got < 0) {
      const std::string text = ErrorText(&error, "VHD block cannot be read");
      if (why) *why = text;
      return -1;
    }
    return got;
  }

 private:
  // Opens `path` and, for a differencing disk, its parents; the chain holds
  // every file opened. Returns the file of `path`, null on failure.
  libvhdi_file_t* OpenOne(const std::string& path, std::string* why) {
    libvhdi_error_t* error = nullptr;
    libvhdi_file_t* file = nullptr;
    if (libvhdi_file_initialize(&file, &error) != 1) {
      if (why) *why = ErrorText(&error, "VHD reader cannot start");
      return nullptr;
    }
    chain_.push_back({file, false});
    if (libvhdi_file_open(file, path.c_str(), libvhdi_get_access_flags_read(), &error) != 1) {
      if (why) *why = ErrorText(&error, "VHD image cannot be opened: " + path);
      return nullptr;
    }
    chain_.back().second = true;
    facts_.files.push_back(AbsoluteFile(path));
    uint32_t diskType = 0;
    if (libvhdi_file_get_disk_type(file, &diskType, &error) != 1) {
      if (why) *why = ErrorText(&error, "VHD image records no disk type");
      return nullptr;
    }
    if (diskType != LIBVHDI_DISK_TYPE_DIFFERENTIAL) return file;

    std::string recorded;
    size_t size = 0;
    if (libvhdi_file_get_utf8_parent_filename_size(file, &size, nullptr) == 1 && size > 0 && size <= 65536) {
      std::vector<uint8_t> text(size + 1, 0);
      if (libvhdi_file_get_utf8_parent_filename(file, text.data(), size, nullptr) == 1)
        recorded = reinterpret_cast<const char*>(text.data());
    }
    const std::string parent = SiblingPath(path, recorded);
    if (parent.empty() || !IsRegularFile(parent)) {
      if (why)
        *why = "parent image not found: " + (recorded.empty() ? std::string("(no name recorded)") : recorded) +
               " (a differencing disk is read over its parent; put it beside " + path + ")";
      return nullptr;
    }
    if (static_cast<int>(chain_.size()) > kMaxParentDepth) {
      if (why) *why = "too many parent images (more than " + std::to_string(kMaxParentDepth) + ")";
      return nullptr;
    }
    if (facts_.parentPath.empty()) facts_.parentPath = parent;
    libvhdi_file_t* parentFile = OpenOne(parent, why);
    if (parentFile == nullptr) return nullptr;
    if (libvhdi_file_set_parent_file(file, parentFile, &error) != 1) {
      if (why) *why = ErrorText(&error, "parent image does not match: " + parent);
      return nullptr;
    }
    return file;
  }

  std::vector<std::pair<libvhdi_file_t*, bool>> chain_;  // child first; opened?
};

}  // namespace

std::unique_ptr<ContainerImage> OpenVhdContainer(const std::string& path, std::string* why) {
  return containers::OpenOrTakeKept<VhdContainer>("VHD", path, why);
}

}  // namespace tessaly::platform

// QEMU copy-on-write disks (QCOW version 1 to 3) through libqcow. An image
// with a backing file is read over it, found beside it by the name it records.
#include <libqcow.h>

#include <vector>

#include "platform/containers/container_support.h"
#include "platform/platform_containers.h"

namespace tessaly::platform {
namespace {

using namespace containers;

std::string ErrorText(libqcow_error_t** error, const std::string& what) {
  return LibraryErrorText(error, libqcow_error_backtrace_sprint, libqcow_error_free, what);
}

class QcowContainer final : public ContainerImage {
 public:
  ~QcowContainer() override {
    // The child first: it reads through its parent until it is closed.
    for (auto& [file, opened] : chain_) {
      if (opened) libqcow_file_close(file, nullptr);
      libqcow_file_free(&file, nullptr);
    }
  }

  bool Open(const std::string& path, std::string* why) {
    libqcow_file_t* top = OpenOne(path, why);
    if (top == nullptr) return false;
    size64_t size = 0;
    libqcow_error_t* error = nullptr;
    if (libqcow_file_get_media_size(top, &size, &error) != 1) {
      if (why) *why = ErrorText(&error, "QCOW image records no media size");
      return false;
    }
    facts_.mediaSize = size;
    return true;
  }

  int64_t Read(void* buffer, uint64_t length, uint64_t offset, std::string* why) override {
    const uint64_t n = ClampToMedia(length, offset, facts_.mediaSize);
    if (n == 0) return 0;
    libqcow_error_t* error = nullptr;
    const ssize_t got = libqcow_file_read_buffer_at_offset(chain_.front().first, buffer, static_cast<size_t>(n),
                                                           static_cast<off64_t>(offset), &error);
    if (got < 0) {
      const std::string text = ErrorText(&error, "QCOW cluster cannot be read");
      if (why) *why = text;
      return -1;
    }
    return got;
  }

 private:
  // Opens `path` and, for a differencing disk, its parents; the chain holds
  // every file opened. Returns the file of `path`, null on failure.
  libqcow_file_t* OpenOne(const std::string& path, std::string* why) {
    libqcow_error_t* error = nullptr;
    libqcow_file_t* file = nullptr;
    if (libqcow_file_initialize(&file, &error) != 1) {
      if (why) *why = ErrorText(&error, "QCOW reader cannot start");
      return nullptr;
    }
    chain_.push_back({file, false});
    if (libqcow_file_open(file, path.c_str(), libqcow_get_access_flags_read(), &error) != 1) {
      if (why) *why = ErrorText(&error, "QCOW image cannot be opened: " + path);
      return nullptr;
    }
    chain_.back().second = true;
    uint32_t encryption = LIBQCOW_ENCRYPTION_METHOD_NONE;
    if (libqcow_file_get_encryption_method(file, &encryption, nullptr) == 1 &&
        encryption != LIBQCOW_ENCRYPTION_METHOD_NONE) {
      if (why) *why = "encrypted QCOW image (no key to read it): " + path;
      return nullptr;
    }
    size_t size = 0;
    if (libqcow_file_get_utf8_backing_filename_size(file, &size, nullptr) != 1 || size <= 1) return file;
    std::string recorded;
    if (size <= 65536) {
      std::vector<uint8_t> text(size + 1, 0);
      if (libqcow_file_get_utf8_backing_filename(file, text.data(), size, nullptr) == 1)
        recorded = reinterpret_cast<const char*>(text.data());
    }
    const std::string parent = SiblingPath(path, recorded);
    if (parent.empty() || !IsRegularFile(parent)) {
      if (why)
        *why = "parent image not found: " + (recorded.empty() ? std::string("(no name recorded)") : recorded) +
               " (an image with a backing file is read over it; put it beside " + path + ")";
      return nullptr;
    }
    if (static_cast<int>(chain_.size()) > kMaxParentDepth) {
      if (why) *why = "too many parent images (more than " + std::to_string(kMaxParentDepth) + ")";
      return nullptr;
    }
    if (facts_.parentPath.empty()) facts_.parentPath = parent;
    libqcow_file_t* parentFile = OpenOne(parent, why);
    if (parentFile == nullptr) return nullptr;
    if (libqcow_file_set_parent_file(file, parentFile, &error) != 1) {
      if (why) *why = ErrorText(&error, "parent image does not match: " + parent);
      return nullptr;
    }
    return file;
  }

  std::vector<std::pair<libqcow_file_t*, bool>> chain_;  // child first; opened?
};

}  // namespace

std::unique_ptr<ContainerImage> OpenQcowContainer(const std::string& path, std::string* why) {
  auto image = std::make_unique<QcowContainer>();
  if (!image->Open(path, why)) return nullptr;
  return image;
}

}  // namespace tessaly::platform

// VMware disks through libvmdk: a descriptor file with its extent files
// (flat or sparse, split or whole), or a sparse file carrying its own
// descriptor. A child disk is read over its parent, found beside it by the
// name its descriptor records.
#include <libvmdk.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/containers/container_libraries.h"
#include "platform/containers/container_support.h"
#include "platform/containers/idle_containers.h"
#include "platform/platform_containers.h"

namespace tessaly::platform {
namespace {

using namespace containers;

std::string ErrorText(libvmdk_error_t** error, const std::string& what) {
  return LibraryErrorText(error, VMDK_CALL(libvmdk_error_backtrace_sprint), VMDK_CALL(libvmdk_error_free), what);
}

// The first bytes of an extent in ESXi's SEsparse format (space-efficient
// sparse, the child disks of snapshots on VMFS 6): its header's magic
// 0xcafebabe and version 2.1, both little-endian 64-bit.
constexpr uint8_t kSeSparseMagic[16] = {0xbe, 0xba, 0xfe, 0xca, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};

bool EqualNoCase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) &&
         std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// The name of the SEsparse extent the VMDK file `path` is or lists, empty
// when it has none. libvmdk knows no such extent and would read its bytes
// as a flat disk.
std::string SeSparseExtentOf(const std::string& path) {
  uint64_t size = 0;
  if (!FileSize(path, &size)) return {};
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, 64 * 1024)));
  if (head.empty() || !ReadFileHead(path, head.data(), head.size())) return {};
  if (head.size() >= sizeof kSeSparseMagic && std::memcmp(head.data(), kSeSparseMagic, sizeof kSeSparseMagic) == 0)
    return RecordedBaseName(path);
  // A descriptor's extent lines: access, size in sectors, type, "file".
  std::istringstream text(std::string(head.begin(), head.end()));
  std::string line;
  while (std::getline(text, line)) {
    std::istringstream words(line);
    std::string access, sectors, type;
    if (!(words >> access >> sectors >> type)) continue;
    if (!EqualNoCase(access, "RW") && !EqualNoCase(access, "RDONLY") && !EqualNoCase(access, "NOACCESS")) continue;
    if (!EqualNoCase(type, "SESPARSE")) continue;
    const size_t open = line.find('"');
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    return close == std::string::npos ? std::string("(no name)") : line.substr(open + 1, close - open - 1);
  }
  return {};
}

class VmdkContainer final : public ContainerImage {
 public:
  ~VmdkContainer() override {
    for (auto& [handle, opened] : chain_) {
      if (opened) VMDK_CALL(libvmdk_handle_close)(handle, nullptr);
      VMDK_CALL(libvmdk_handle_free)(&handle, nullptr);
    }
  }

  bool Open(const std::string& path, std::string* why) {
    libvmdk_handle_t* top = OpenOne(path, why);
    if (top == nullptr) return false;
    size64_t size = 0;
    libvmdk_error_t* error = nullptr;
    if (VMDK_CALL(libvmdk_handle_get_media_size)(top, &size, &error) != 1) {
      if (why) *why = ErrorText(&error, "VMDK image records no media size");
      return false;
    }
    facts_.mediaSize = size;
    return true;
  }

  int64_t Read(void* buffer, uint64_t length, uint64_t offset, std::string* why) override {
    const uint64_t n = ClampToMedia(length, offset, facts_.mediaSize);
    if (n == 0) return 0;
    libvmdk_error_t* error = nullptr;
    const ssize_t got = VMDK_CALL(libvmdk_handle_read_buffer_at_offset)(chain_.front().first, buffer, static_cast<size_t>(n),
                                                             static_cast<off64_t>(offset), &error);
    if (got < 0) {
      const std::string text = ErrorText(&error, "VMDK grain cannot be read");
      if (why) *why = text;
      return -1;
    }
    return got;
  }

 private:
  static std::string Utf8(int (*sizeOf)(libvmdk_extent_descriptor_t*, size_t*, libvmdk_error_t**),
                          int (*get)(libvmdk_extent_descriptor_t*, uint8_t*, size_t, libvmdk_error_t**),
                          libvmdk_extent_descriptor_t* extent) {
    size_t size = 0;
    if (sizeOf(extent, &size, nullptr) != 1 || size == 0 || size > 65536) return {};
    std::vector<uint8_t> text(size + 1, 0);
    if (get(extent, text.data(), size, nullptr) != 1) return {};
    return reinterpret_cast<const char*>(text.data());
  }

  // Every extent must lie in the descriptor's own folder: a name with a
  // folder part could point the reader at any file or disk of the machine.
  // The extents are listed among the files the disk is read from.
  bool CheckExtentNames(libvmdk_handle_t* handle, const std::string& path, std::string* why) {
    int count = 0;
    libvmdk_error_t* error = nullptr;
    if (VMDK_CALL(libvmdk_handle_get_number_of_extents)(handle, &count, &error) != 1) {
      if (why) *why = ErrorText(&error, "VMDK descriptor lists no extents");
      return false;
    }
    for (int i = 0; i < count; ++i) {
      libvmdk_extent_descriptor_t* extent = nullptr;
      if (VMDK_CALL(libvmdk_handle_get_extent_descriptor)(handle, i, &extent, nullptr) != 1) continue;
      const std::string name = Utf8(VMDK_CALL(libvmdk_extent_descriptor_get_utf8_filename_size),
                                    VMDK_CALL(libvmdk_extent_descriptor_get_utf8_filename), extent);
      VMDK_CALL(libvmdk_extent_descriptor_free)(&extent, nullptr);
      if (!name.empty() && RecordedBaseName(name) != name) {
        if (why) *why = "VMDK extent outside the descriptor's folder refused: " + name;
        return false;
      }
      if (name.empty()) continue;
      const std::string file = FolderOf(path) + "/" + name;
      facts_.files.push_back(AbsoluteFile(file));
      // libvmdk opens what is there; a FIFO named as an extent would block
      // it (a missing extent is its own error).
      if (IsNeitherFileNorDisk(file)) {
        if (why) *why = "VMDK extent is not a regular file: " + name;
        return false;
      }
    }
    return true;
  }

  libvmdk_handle_t* OpenOne(const std::string& path, std::string* why) {
    const std::string seSparse = SeSparseExtentOf(path);
    if (!seSparse.empty()) {
      if (why) *why = "VMDK extent in ESXi's SEsparse format is not read: " + seSparse + " (" + path + ")";
      return nullptr;
    }
    libvmdk_error_t* error = nullptr;
    libvmdk_handle_t* handle = nullptr;
    if (VMDK_CALL(libvmdk_handle_initialize)(&handle, &error) != 1) {
      if (why) *why = ErrorText(&error, "VMDK reader cannot start");
      return nullptr;
    }
    chain_.push_back({handle, false});
    if (VMDK_CALL(libvmdk_handle_open)(handle, path.c_str(), VMDK_CALL(libvmdk_get_access_flags_read)(), &error) != 1) {
      if (why) *why = ErrorText(&error, "VMDK image cannot be opened: " + path);
      return nullptr;
    }
    chain_.back().second = true;
    facts_.files.push_back(AbsoluteFile(path));
    if (!CheckExtentNames(handle, path, why)) return nullptr;
    const std::string folder = FolderOf(path);
    if (VMDK_CALL(libvmdk_handle_set_extent_data_files_path)(handle, folder.c_str(), folder.size(), &error) != 1 ||
        VMDK_CALL(libvmdk_handle_open_extent_data_files)(handle, &error) != 1) {
      if (why) *why = ErrorText(&error, "VMDK extent files cannot be opened (they belong beside " + path + ")");
      return nullptr;
    }

    size_t size = 0;
    if (VMDK_CALL(libvmdk_handle_get_utf8_parent_filename_size)(handle, &size, nullptr) != 1 || size <= 1) return handle;
    std::string recorded;
    if (size <= 65536) {
      std::vector<uint8_t> text(size + 1, 0);
      if (VMDK_CALL(libvmdk_handle_get_utf8_parent_filename)(handle, text.data(), size, nullptr) == 1)
        recorded = reinterpret_cast<const char*>(text.data());
    }
    const std::string parent = SiblingPath(path, recorded);
    if (parent.empty() || !IsRegularFile(parent)) {
      if (why)
        *why = "parent image not found: " + (recorded.empty() ? std::string("(no name recorded)") : recorded) +
               " (a child disk is read over its parent; put it beside " + path + ")";
      return nullptr;
    }
    if (static_cast<int>(chain_.size()) > kMaxParentDepth) {
      if (why) *why = "too many parent images (more than " + std::to_string(kMaxParentDepth) + ")";
      return nullptr;
    }
    if (facts_.parentPath.empty()) facts_.parentPath = parent;
    libvmdk_handle_t* parentHandle = OpenOne(parent, why);
    if (parentHandle == nullptr) return nullptr;
    if (VMDK_CALL(libvmdk_handle_set_parent_handle)(handle, parentHandle, &error) != 1) {
      if (why) *why = ErrorText(&error, "parent image does not match: " + parent);
      return nullptr;
    }
    return handle;
  }

  std::vector<std::pair<libvmdk_handle_t*, bool>> chain_;  // child first; opened?
};

}  // namespace

std::unique_ptr<ContainerImage> OpenVmdkContainer(const std::string& path, std::string* why) {
  // The library is loaded now, when a container of its kind is first opened.
  if (!containers::LoadContainerLibrary(containers::ContainerLibrary::Vmdk, why)) return nullptr;
  return containers::OpenOrTakeKept<VmdkContainer>("VMDK", path, why);
}

}  // namespace tessaly::platform

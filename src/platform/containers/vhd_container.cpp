// Virtual PC and Hyper-V disks (VHD fixed, dynamic and differencing; VHDX).
// A differencing disk is read over its parent, found beside it by the name
// it records. A differencing VHD is read here from its own block bitmaps,
// sector by sector: libvhdi gives zeros for the parent's sectors that follow
// one of the child's own in the same bitmap byte. Every other file is read
// through libvhdi.
#include <fcntl.h>
#include <libvhdi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/containers/container_libraries.h"
#include "platform/containers/container_support.h"
#include "platform/containers/idle_containers.h"
#include "platform/containers/vhd_block_map.h"
#include "platform/platform_containers.h"

namespace tessaly::platform {
namespace {

using namespace containers;

std::string ErrorText(libvhdi_error_t** error, const std::string& what) {
  return LibraryErrorText(error, VHDI_CALL(libvhdi_error_backtrace_sprint), VHDI_CALL(libvhdi_error_free), what);
}

class VhdContainer final : public ContainerImage {
 public:
  ~VhdContainer() override {
    // The child first: it reads through its parent until it is closed.
    for (Level& level : chain_) {
      if (level.file != nullptr) {
        if (level.opened) VHDI_CALL(libvhdi_file_close)(level.file, nullptr);
        VHDI_CALL(libvhdi_file_free)(&level.file, nullptr);
      }
      if (level.fd >= 0) ::close(level.fd);
    }
  }

  bool Open(const std::string& path, std::string* why) {
    if (!OpenLevel(path, why)) return false;
    facts_.mediaSize = chain_.front().size;
    uint32_t bytesPerSector = 0;
    if (chain_.front().file != nullptr &&
        VHDI_CALL(libvhdi_file_get_bytes_per_sector)(chain_.front().file, &bytesPerSector, nullptr) == 1)
      facts_.bytesPerSector = bytesPerSector;
    return true;
  }

  int64_t Read(void* buffer, uint64_t length, uint64_t offset, std::string* why) override {
    const uint64_t n = ClampToMedia(length, offset, facts_.mediaSize);
    if (n == 0) return 0;
    if (!ReadLevel(0, static_cast<uint8_t*>(buffer), n, offset, why)) return -1;
    return static_cast<int64_t>(n);
  }

 private:
  // One file of the chain. A differencing VHD is read through its block map
  // from `fd`; any other file through libvhdi, which for a differencing
  // VHDX reads its parent (the next level) itself.
  struct Level {
    libvhdi_file_t* file = nullptr;
    bool opened = false;
    int fd = -1;
    std::unique_ptr<VhdBlockMap> map;
    uint64_t size = 0;
  };

  // Reads `length` bytes at `offset` of the disk of level `index`; bytes
  // past a parent's end read as zeros.
  bool ReadLevel(size_t index, uint8_t* out, uint64_t length, uint64_t offset, std::string* why) {
    Level& level = chain_[index];
    const uint64_t inside = ClampToMedia(length, offset, level.size);
    std::memset(out + inside, 0, length - inside);
    if (inside == 0) return true;
    if (level.map == nullptr) {
      libvhdi_error_t* error = nullptr;
      const ssize_t got = VHDI_CALL(libvhdi_file_read_buffer_at_offset)(level.file, out, static_cast<size_t>(inside),
                                                             static_cast<off64_t>(offset), &error);
      if (got < 0 || static_cast<uint64_t>(got) != inside) {
        const std::string text = ErrorText(&error, "VHD block cannot be read");
        if (why) *why = text;
        return false;
      }
      return true;
    }
    uint64_t done = 0;
    while (done < inside) {
      const VhdBlockMap::Run run = level.map->Find(offset + done, inside - done);
      switch (run.kind) {
        case VhdBlockMap::Kind::Own:
          if (!ReadAllAt(level.fd, out + done, run.length, run.fileOffset)) {
            if (why) *why = "VHD block cannot be read (the file ends before it)";
            return false;
          }
          break;
        case VhdBlockMap::Kind::Parent:
          if (!ReadLevel(index + 1, out + done, run.length, offset + done, why)) return false;
          break;
        case VhdBlockMap::Kind::Unreadable:
          if (why) *why = "VHD block bitmap cannot be read";
          return false;
      }
      done += run.length;
    }
    return true;
  }

  // Opens `path` and, for a differencing disk, its parents, appending a
  // level for each.
  bool OpenLevel(const std::string& path, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      if (fd >= 0) ::close(fd);
      if (why) *why = "VHD image cannot be opened: " + path;
      return false;
    }
    VhdFooter footer;
    if (!ReadVhdFooter(fd, static_cast<uint64_t>(st.st_size), &footer) || footer.diskType != 4) {
      ::close(fd);
      return OpenOne(path, why) != nullptr;
    }
    chain_.emplace_back();
    Level& level = chain_.back();
    level.fd = fd;
    level.map = std::make_unique<VhdBlockMap>();
    facts_.files.push_back(AbsoluteFile(path));
    std::string reason;
    if (!level.map->Load(fd, static_cast<uint64_t>(st.st_size), &reason)) {
      if (why) *why = "VHD image cannot be opened: " + path + " (" + reason + ")";
      return false;
    }
    level.size = level.map->DiskSize();
    const std::string recorded = level.map->ParentName();
    const std::array<uint8_t, 16> parentId = level.map->ParentId();
    const std::string parent = SiblingPath(path, recorded);
    if (parent.empty() || !IsRegularFile(parent)) {
      if (why)
        *why = "parent image not found: " + (recorded.empty() ? std::string("(no name recorded)") : recorded) +
               " (a differencing disk is read over its parent; put it beside " + path + ")";
      return false;
    }
    if (static_cast<int>(chain_.size()) > kMaxParentDepth) {
      if (why) *why = "too many parent images (more than " + std::to_string(kMaxParentDepth) + ")";
      return false;
    }
    if (facts_.parentPath.empty()) facts_.parentPath = parent;
    // The parent must be the disk the child was made over: its footer
    // carries the identifier the child records (none recorded: not checked).
    const std::array<uint8_t, 16> none{};
    if (parentId != none) {
      const int parentFd = ::open(parent.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat ps {};
      VhdFooter parentFooter;
      const bool same = parentFd >= 0 && ::fstat(parentFd, &ps) == 0 &&
                        ReadVhdFooter(parentFd, static_cast<uint64_t>(ps.st_size), &parentFooter) &&
                        parentFooter.uniqueId == parentId;
      if (parentFd >= 0) ::close(parentFd);
      if (!same) {
        if (why) *why = "parent image does not match: " + parent;
        return false;
      }
    }
    return OpenLevel(parent, why);
  }

  // Opens `path` through libvhdi and, for a differencing VHDX, its parents;
  // the chain holds every file opened. Returns the file of `path`, null on
  // failure.
  libvhdi_file_t* OpenOne(const std::string& path, std::string* why) {
    libvhdi_error_t* error = nullptr;
    libvhdi_file_t* file = nullptr;
    if (VHDI_CALL(libvhdi_file_initialize)(&file, &error) != 1) {
      if (why) *why = ErrorText(&error, "VHD reader cannot start");
      return nullptr;
    }
    chain_.emplace_back();
    Level& level = chain_.back();
    level.file = file;
    if (VHDI_CALL(libvhdi_file_open)(file, path.c_str(), VHDI_CALL(libvhdi_get_access_flags_read)(), &error) != 1) {
      if (why) *why = ErrorText(&error, "VHD image cannot be opened: " + path);
      return nullptr;
    }
    level.opened = true;
    facts_.files.push_back(AbsoluteFile(path));
    size64_t size = 0;
    if (VHDI_CALL(libvhdi_file_get_media_size)(file, &size, &error) != 1) {
      if (why) *why = ErrorText(&error, "VHD image records no media size");
      return nullptr;
    }
    level.size = size;
    uint32_t diskType = 0;
    if (VHDI_CALL(libvhdi_file_get_disk_type)(file, &diskType, &error) != 1) {
      if (why) *why = ErrorText(&error, "VHD image records no disk type");
      return nullptr;
    }
    if (diskType != LIBVHDI_DISK_TYPE_DIFFERENTIAL) return file;

    std::string recorded;
    size_t nameSize = 0;
    if (VHDI_CALL(libvhdi_file_get_utf8_parent_filename_size)(file, &nameSize, nullptr) == 1 && nameSize > 0 &&
        nameSize <= 65536) {
      std::vector<uint8_t> text(nameSize + 1, 0);
      if (VHDI_CALL(libvhdi_file_get_utf8_parent_filename)(file, text.data(), nameSize, nullptr) == 1)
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
    if (VHDI_CALL(libvhdi_file_set_parent_file)(file, parentFile, &error) != 1) {
      if (why) *why = ErrorText(&error, "parent image does not match: " + parent);
      return nullptr;
    }
    return file;
  }

  // Child first. A vector of levels that point at each other only by index,
  // so growing it moves nothing that libvhdi holds.
  std::vector<Level> chain_;
};

}  // namespace

std::unique_ptr<ContainerImage> OpenVhdContainer(const std::string& path, std::string* why) {
  // The library is loaded now, when a container of its kind is first opened.
  if (!containers::LoadContainerLibrary(containers::ContainerLibrary::Vhdi, why)) return nullptr;
  return containers::OpenOrTakeKept<VhdContainer>("VHD", path, why);
}

}  // namespace tessaly::platform

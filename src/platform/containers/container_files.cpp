// The files a container image is read from, told from its first file and
// the names beside it without opening the container: an output must never
// land on any of them, also when a damaged segment or parent keeps the
// container from opening.
#include <dirent.h>
#include <libvhdi.h>
#include <libvmdk.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/containers/container_libraries.h"
#include "platform/containers/container_support.h"
#include "platform/containers/split_raw_naming.h"
#include "platform/platform_containers.h"

namespace tessaly::platform {
namespace {

using namespace containers;

// True when `path` was not listed yet (a chain is followed only through new
// files, so images naming each other end at once).
bool Add(std::vector<std::string>& files, const std::string& path) {
  const std::string full = AbsoluteFile(path);
  if (std::find(files.begin(), files.end(), full) != files.end()) return false;
  files.push_back(full);
  return true;
}

bool SameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Segment files are named by the set's base name and an extension counting
// up from the first (E01 ... E99, EAA ... EZZ; Ex01 ... for EWF2; L01, s01
// for the other kinds): every file beside the first one with the same base
// name and an extension of that shape belongs to the set, whether or not
// the numbering has gaps.
bool IsSegmentExtension(const std::string& first, const std::string& other) {
  if (first.size() != other.size() || (first.size() != 3 && first.size() != 4)) return false;
  const size_t fixed = first.size() - 2;
  for (size_t i = 0; i < fixed; ++i)
    if (!SameLetter(first[i], other[i])) return false;
  for (size_t i = fixed; i < other.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(other[i]))) return false;
  return true;
}

void AddEwfSegments(const std::string& path, std::vector<std::string>& files) {
  const std::string folder = FolderOf(path);
  const std::string name = RecordedBaseName(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return;
  const std::string stem = name.substr(0, dot);
  const std::string extension = name.substr(dot + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string other = entry->d_name;
    if (other.size() == name.size() && other.compare(0, dot + 1, stem + ".") == 0 &&
        IsSegmentExtension(extension, other.substr(dot + 1)))
      Add(files, folder + "/" + other);
  }
  ::closedir(dir);
}

// A split raw image: every file beside the first piece named as a piece of
// its set, also past a missing piece (the set then does not open, but its
// pieces are still the user's image).
void AddSplitPieces(const std::string& path, std::vector<std::string>& files) {
  const size_t slash = path.rfind('/');
  SplitNaming naming;
  if (!FirstSplitPiece(slash == std::string::npos ? path : path.substr(slash + 1), &naming)) return;
  const std::string folder = FolderOf(path);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    uint64_t index = 0;
    if (SplitPieceIndex(naming, entry->d_name, &index)) Add(files, folder + "/" + entry->d_name);
  }
  ::closedir(dir);
}

uint64_t Be64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}
uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

void AddChain(ContainerKind kind, const std::string& path, std::vector<std::string>& files, int depth);

// QCOW (versions 1 to 3): the backing file's name is in the header, at the
// offset and of the length its fields give.
void AddQcowBacking(const std::string& path, std::vector<std::string>& files, int depth) {
  uint8_t header[20];
  if (!ReadFileHead(path, header, sizeof header) || std::memcmp(header, "QFI\xfb", 4) != 0) return;
  const uint64_t offset = Be64(header + 8);
  const uint32_t length = Be32(header + 16);
  if (offset == 0 || length == 0 || length > 1023) return;
  std::string recorded(length, '\0');
  if (!ReadFileAt(path, reinterpret_cast<uint8_t*>(recorded.data()), length, offset)) return;
  const std::string parent = SiblingPath(path, recorded);
  if (!parent.empty() && Add(files, parent)) AddChain(ContainerKind::Qcow, parent, files, depth + 1);
}

// VHD and VHDX: the child's own header names its parent; the child opens
// alone, whatever state the parent is in.
void AddVhdParent(const std::string& path, std::vector<std::string>& files, int depth) {
  if (!LoadContainerLibrary(ContainerLibrary::Vhdi, nullptr)) return;  // only the files named so far
  libvhdi_file_t* file = nullptr;
  if (VHDI_CALL(libvhdi_file_initialize)(&file, nullptr) != 1) return;
  std::string recorded;
  if (VHDI_CALL(libvhdi_file_open)(file, path.c_str(), VHDI_CALL(libvhdi_get_access_flags_read)(), nullptr) == 1) {
    uint32_t diskType = 0;
    size_t size = 0;
    if (VHDI_CALL(libvhdi_file_get_disk_type)(file, &diskType, nullptr) == 1 && diskType == LIBVHDI_DISK_TYPE_DIFFERENTIAL &&
        VHDI_CALL(libvhdi_file_get_utf8_parent_filename_size)(file, &size, nullptr) == 1 && size > 0 && size <= 65536) {
      std::vector<uint8_t> text(size + 1, 0);
      if (VHDI_CALL(libvhdi_file_get_utf8_parent_filename)(file, text.data(), size, nullptr) == 1)
        recorded = reinterpret_cast<const char*>(text.data());
    }
    VHDI_CALL(libvhdi_file_close)(file, nullptr);
  }
  VHDI_CALL(libvhdi_file_free)(&file, nullptr);
  const std::string parent = SiblingPath(path, recorded);
  if (!parent.empty() && Add(files, parent)) AddChain(ContainerKind::Vhd, parent, files, depth + 1);
}

// A descriptor's quoted names: the extents of its extent lines and the
// parent's hint. Read from the text itself, so a descriptor libvmdk refuses
// still protects the files it names.
void AddDescriptorNames(const std::string& path, std::vector<std::string>& files, int depth) {
  constexpr size_t kMaxDescriptor = 65536;
  uint64_t size = 0;
  if (!FileSize(path, &size) || size == 0) return;
  std::string text(static_cast<size_t>(std::min<uint64_t>(size, kMaxDescriptor)), '\0');
  if (!ReadFileHead(path, reinterpret_cast<uint8_t*>(text.data()), text.size())) return;
  if (text.find("# Disk DescriptorFile") != 0) return;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const bool extent = line.rfind("RW ", 0) == 0 || line.rfind("RDONLY ", 0) == 0 || line.rfind("NOACCESS ", 0) == 0;
    const bool parent = line.rfind("parentFileNameHint=", 0) == 0;
    if (!extent && !parent) continue;
    const size_t open = line.find('"');
    const size_t close = open == std::string::npos ? std::string::npos : line.find('"', open + 1);
    if (close == std::string::npos) continue;
    const std::string named = SiblingPath(path, line.substr(open + 1, close - open - 1));
    if (!named.empty() && Add(files, named) && parent) AddChain(ContainerKind::Vmdk, named, files, depth + 1);
  }
}

std::string VmdkText(int (*sizeOf)(libvmdk_extent_descriptor_t*, size_t*, libvmdk_error_t**),
                     int (*get)(libvmdk_extent_descriptor_t*, uint8_t*, size_t, libvmdk_error_t**),
                     libvmdk_extent_descriptor_t* extent) {
  size_t size = 0;
  if (sizeOf(extent, &size, nullptr) != 1 || size == 0 || size > 65536) return {};
  std::vector<uint8_t> text(size + 1, 0);
  if (get(extent, text.data(), size, nullptr) != 1) return {};
  return reinterpret_cast<const char*>(text.data());
}

// VMDK: a sparse file carries its descriptor inside, which libvmdk reads
// without opening the extents; a lone descriptor is read as text too.
void AddVmdkFiles(const std::string& path, std::vector<std::string>& files, int depth) {
  if (!LoadContainerLibrary(ContainerLibrary::Vmdk, nullptr)) return;  // only the files named so far
  AddDescriptorNames(path, files, depth);
  libvmdk_handle_t* handle = nullptr;
  if (VMDK_CALL(libvmdk_handle_initialize)(&handle, nullptr) != 1) return;
  std::string parent;
  if (VMDK_CALL(libvmdk_handle_open)(handle, path.c_str(), VMDK_CALL(libvmdk_get_access_flags_read)(), nullptr) == 1) {
    int count = 0;
    if (VMDK_CALL(libvmdk_handle_get_number_of_extents)(handle, &count, nullptr) == 1) {
      for (int i = 0; i < count; ++i) {
        libvmdk_extent_descriptor_t* extent = nullptr;
        if (VMDK_CALL(libvmdk_handle_get_extent_descriptor)(handle, i, &extent, nullptr) != 1) continue;
        const std::string name = VmdkText(VMDK_CALL(libvmdk_extent_descriptor_get_utf8_filename_size),
                                          VMDK_CALL(libvmdk_extent_descriptor_get_utf8_filename), extent);
        VMDK_CALL(libvmdk_extent_descriptor_free)(&extent, nullptr);
        const std::string named = SiblingPath(path, name);
        if (!named.empty()) Add(files, named);
      }
    }
    size_t size = 0;
    if (VMDK_CALL(libvmdk_handle_get_utf8_parent_filename_size)(handle, &size, nullptr) == 1 && size > 1 && size <= 65536) {
      std::vector<uint8_t> text(size + 1, 0);
      if (VMDK_CALL(libvmdk_handle_get_utf8_parent_filename)(handle, text.data(), size, nullptr) == 1)
        parent = SiblingPath(path, reinterpret_cast<const char*>(text.data()));
    }
    VMDK_CALL(libvmdk_handle_close)(handle, nullptr);
  }
  VMDK_CALL(libvmdk_handle_free)(&handle, nullptr);
  if (!parent.empty() && Add(files, parent)) AddChain(ContainerKind::Vmdk, parent, files, depth + 1);
}

void AddChain(ContainerKind kind, const std::string& path, std::vector<std::string>& files, int depth) {
  // Only a regular file is looked into: a FIFO would wait for a writer. A
  // chain longer than any reader follows (or a loop) ends here.
  if (depth > kMaxParentDepth || !IsRegularFile(path)) return;
  switch (kind) {
    case ContainerKind::Ewf: AddEwfSegments(path, files); break;
    case ContainerKind::Qcow: AddQcowBacking(path, files, depth); break;
    case ContainerKind::Vhd: AddVhdParent(path, files, depth); break;
    case ContainerKind::Vmdk: AddVmdkFiles(path, files, depth); break;
    case ContainerKind::SplitRaw: AddSplitPieces(path, files); break;
  }
}

}  // namespace

std::vector<std::string> ContainerFileNames(ContainerKind kind, const std::string& path) {
  std::vector<std::string> files;
  Add(files, path);
  AddChain(kind, path, files, 0);
  return files;
}

}  // namespace tessaly::platform

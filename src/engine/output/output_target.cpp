#include "engine/output/output_target.h"

#include <algorithm>

#include "engine/device/enumerate.h"
#include "platform/platform_containers.h"
#include "platform/platform_file.h"
#include "platform/platform_output.h"
#include "platform/platform_output_place.h"

namespace tessaly {

std::vector<std::string> SourcePaths(const DeviceInfo& device) {
  if (device.kind == VirtualRaid) {
    // Every present member, once, whichever rows name it.
    std::vector<std::string> members;
    for (const auto& [rowKey, row] : device.raid.rows)
      for (const auto& [cellKey, cell] : row.cells)
        if (!cell.missing && !cell.path.empty() &&
            std::find(members.begin(), members.end(), cell.path) == members.end())
          members.push_back(cell.path);
    return members;
  }
  // A container's other files (segments, extents, parents) are the device
  // as much as its first file: those it opened, and those its names tell.
  std::vector<std::string> paths{device.path};
  auto add = [&paths](const std::string& file) {
    if (std::find(paths.begin(), paths.end(), file) == paths.end()) paths.push_back(file);
  };
  for (const std::string& file : device.container.files) add(file);
  if (device.kind == ImageFile && device.container.format != ContainerFlat)
    for (const std::string& file : ImageFileSources(device.path)) add(file);
  return paths;
}

std::vector<std::string> ImageFileSources(const std::string& path) {
  std::vector<std::string> paths{path};
  // The format is told from the head and tail (a FIFO or folder is not
  // opened, and reads as no container).
  platform::ContainerKind kind;
  switch (ImageFileContainerFormat(path)) {
    case ContainerEwf: kind = platform::ContainerKind::Ewf; break;
    case ContainerVmdk: kind = platform::ContainerKind::Vmdk; break;
    case ContainerVhd:
    case ContainerVhdx: kind = platform::ContainerKind::Vhd; break;
    case ContainerQcow: kind = platform::ContainerKind::Qcow; break;
    case ContainerSplitRaw: kind = platform::ContainerKind::SplitRaw; break;
    default: return paths;
  }
  for (std::string& file : platform::ContainerFileNames(kind, path))
    if (std::find(paths.begin(), paths.end(), file) == paths.end()) paths.push_back(std::move(file));
  return paths;
}

bool SameFileOrDisk(const std::string& a, const std::string& b) { return platform::SameStorage(a, b); }

bool OutputAllowed(const std::string& path, const std::vector<std::string>& sources, std::string* why) {
  return platform::PlaceOfPath(path, sources, why) == platform::OutputPlace::Elsewhere;
}

int CreateOutputFile(const std::string& path, const std::vector<std::string>& sources, bool replace,
                     std::string* why) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    if (why) *why = "not a file name";
    return -1;
  }
  // Decided before anything is created: an existing file that is the device
  // (or its loop device's backing file) is never even opened for writing.
  if (!OutputAllowed(path, sources, why)) return -1;
  const int dir = platform::OpenOutputFolder(folder, why);
  if (dir < 0) return -1;
  // The folder actually opened is checked again (the path may have changed).
  if (platform::PlaceOfHandle(dir, sources, why) != platform::OutputPlace::Elsewhere) {
    platform::CloseFolder(dir);
    return -1;
  }
  int fd = -1;
  if (replace) {
    fd = platform::OpenFileForReplacingAt(dir, name, why);
    if (fd >= 0 && (platform::PlaceOfHandle(fd, sources, why) != platform::OutputPlace::Elsewhere ||
                    !platform::SetFileLength(fd, 0, why))) {
      platform::CloseOutput(fd);
      fd = -1;
    }
  } else {
    bool exists = false;
    fd = platform::CreateNewFileAt(dir, name, &exists, why);
    if (fd < 0 && exists && why) *why = "it exists";
  }
  platform::CloseFolder(dir);
  return fd;
}

bool WriteOutputFile(int handle, const void* data, size_t length, std::string* why) {
  return platform::StreamWrite(handle, data, length, why);
}

bool CloseOutputFile(int handle, std::string* why) { return platform::CloseOutput(handle, why); }

bool IsSameOutputFile(int handle, const std::string& path) { return platform::SameFile(handle, path); }

bool OutputPathExists(const std::string& path) { return platform::PathExists(path); }
bool SameOutputPath(const std::string& a, const std::string& b) {
  return platform::AbsolutePath(a) == platform::AbsolutePath(b) || platform::SameStorage(a, b);
}
bool OutputIsBlockDevice(const std::string& path) { return platform::IsBlockDevicePath(path); }

CopyTargetPlace CheckCopyTarget(const std::vector<std::string>& sourcePaths, uint64_t sourceStart,
                                const std::string& targetPath, uint64_t targetStart, uint64_t size,
                                bool replacesTarget) {
  for (const std::string& source : sourcePaths) {
    if (source.empty()) continue;
    if (platform::SameStorage(source, targetPath)) {
      // A disk is never written while it is read; a file only outside the
      // range being read, and never replaced (that would empty it).
      if (replacesTarget || platform::IsBlockDevicePath(source) || sourcePaths.size() > 1)
        return CopyTargetPlace::SourceItself;
      const uint64_t sourceEnd = sourceStart + size < sourceStart ? UINT64_MAX : sourceStart + size;
      const uint64_t targetEnd = targetStart + size < targetStart ? UINT64_MAX : targetStart + size;
      if (size != 0 && sourceStart < targetEnd && targetStart < sourceEnd) return CopyTargetPlace::OverlapsSource;
      continue;
    }
    if (!OutputAllowed(targetPath, {source})) return CopyTargetPlace::OnSourceDevice;
  }
  return CopyTargetPlace::Fine;
}
bool OutputIsFolder(const std::string& path) { return platform::IsFolder(path); }
bool CreateOutputFolders(const std::string& path) { return platform::CreateFolders(path); }

bool IsTerminal(StandardStream stream) {
  return platform::IsTerminal(stream == StandardStream::Output ? platform::kStandardOutput : platform::kStandardError);
}

}  // namespace tessaly

// The places outputs are written to. Every output (saved files and folders,
// free-space files, scan information files, logs) is decided here: never on
// the device being read (its file, a file system on it, a loop device or a
// FUSE mount over its image), refused as well when that cannot be told,
// never through a symbolic link, and never anything but a regular file.
// Front ends ask here too, so they never call the operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/device/device_info.h"

namespace tessaly {

// The paths whose bytes make up `device`: its image file or block device
// (with every segment, extent and parent file of a container image), or the
// members of a virtual RAID.
std::vector<std::string> SourcePaths(const DeviceInfo& device);
// The paths the image file `path` is read from: the file itself and, for a
// container image, its segments, extents and parent files as the file and
// the names beside it tell, whether or not the container opens.
std::vector<std::string> ImageFileSources(const std::string& path);
// True when the paths `a` and `b` name the same file or disk (links
// followed).
bool SameFileOrDisk(const std::string& a, const std::string& b);

// True when an output at `path` (a file, or a folder with what will be made
// in it) may be written while `sources` are read; false, with *why, when it
// lies on that device or that cannot be told.
bool OutputAllowed(const std::string& path, const std::vector<std::string>& sources, std::string* why = nullptr);

// Creates the output file `path` for writing and returns its handle, or -1
// with *why. Refused: a place on the device being read, a symbolic link, a
// FIFO, device or folder, and an existing file unless `replace` (then it is
// emptied, unless it is the device itself).
int CreateOutputFile(const std::string& path, const std::vector<std::string>& sources, bool replace,
                     std::string* why);
// Appends to an output file at its current position.
bool WriteOutputFile(int handle, const void* data, size_t length, std::string* why = nullptr);
bool CloseOutputFile(int handle, std::string* why = nullptr);
// True when the open output `handle` is the file `path` names.
bool IsSameOutputFile(int handle, const std::string& path);

bool OutputPathExists(const std::string& path);
// True when two paths name the same file (or would, once made).
bool SameOutputPath(const std::string& a, const std::string& b);

// Where an image copy would write, seen from what it reads. The source is
// the files or disks the copy reads (one, or every present RAID member).
enum class CopyTargetPlace {
  Fine,
  SourceItself,     // the target is a source disk, or a source file it would replace
  OverlapsSource,   // the same file, and the written range overlaps the range read
  OnSourceDevice,   // a file on a file system of a source disk or image
};
CopyTargetPlace CheckCopyTarget(const std::vector<std::string>& sourcePaths, uint64_t sourceStart,
                                const std::string& targetPath, uint64_t targetStart, uint64_t size,
                                bool replacesTarget);
bool OutputIsBlockDevice(const std::string& path);
bool OutputIsFolder(const std::string& path);
// Creates `path` with its missing parents; an existing folder is success.
bool CreateOutputFolders(const std::string& path);

// The standard streams, and whether one is a terminal (progress bars and
// colours are drawn only there).
enum class StandardStream { Output = 1, Error = 2 };
bool IsTerminal(StandardStream stream);

}  // namespace tessaly

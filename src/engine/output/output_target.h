// What a front end asks about the places it writes to: the engine answers
// through the platform layer, so front ends never call the operating system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly {

// True when writing at `path` would land on the device `devicePath` being
// read (the device itself, a file system on it or on a loop device backed by
// that image), looking at the nearest existing folder of `path`.
bool OutputOnSourceDevice(const std::string& path, const std::string& devicePath);
bool OutputPathExists(const std::string& path);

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

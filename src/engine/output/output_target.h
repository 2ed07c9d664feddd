// What a front end asks about the places it writes to: the engine answers
// through the platform layer, so front ends never call the operating system.
#pragma once

#include <string>

namespace tessaly {

// True when writing at `path` would land on the device `devicePath` being
// read (the device itself, a file system on it or on a loop device backed by
// that image), looking at the nearest existing folder of `path`.
bool OutputOnSourceDevice(const std::string& path, const std::string& devicePath);
bool OutputPathExists(const std::string& path);
bool OutputIsFolder(const std::string& path);
// Creates `path` with its missing parents; an existing folder is success.
bool CreateOutputFolders(const std::string& path);

// The standard streams, and whether one is a terminal (progress bars and
// colours are drawn only there).
enum class StandardStream { Output = 1, Error = 2 };
bool IsTerminal(StandardStream stream);

}  // namespace tessaly

// Output files of the commands (free space, scan information, logs): never a
// folder, never on the device being read, never an existing file unless
// --force is given.
#pragma once

#include <string>

#include "cli/cli.h"

namespace tessaly::cli {

// ExitDone when `path` may be written (an empty path asks for nothing), else
// the status after saying why.
int CheckOutputFile(Cli& cli, const std::string& path, const std::string& devicePath);

}  // namespace tessaly::cli

// Output files of the commands (free space, scan information, logs): never a
// folder, never on the device being read, never the log file, never an
// existing file unless --force is given.
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"

namespace tessaly::cli {

// ExitDone when `path` may be written while the DEVICE argument `device` is
// read (an empty path asks for nothing), else the status after saying why.
int CheckOutputFile(Cli& cli, const std::string& path, const std::string& device);
// The same for a command that reads `inputs` besides (RAID members given to
// the command itself).
int CheckOutputFile(Cli& cli, const std::string& path, const std::string& device,
                    const std::vector<std::string>& inputs);
// Refuses an output that is the log file (`what` names the output).
int CheckNotTheLog(Cli& cli, const std::string& path, const std::string& what);

}  // namespace tessaly::cli

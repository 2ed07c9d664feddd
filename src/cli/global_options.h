// The options every command accepts (before or after the command's name).
#pragma once

#include "cli/cli.h"

namespace tessaly::cli {

void AddGlobalOptions(CLI::App& app, GlobalOptions& options);

// Applies the options before a command runs: the code page, the log file.
// Options whose engine is not built yet are refused. Returns ExitDone or the
// exit status to stop with. `device` is the DEVICE argument (may be empty):
// a log file that is the device itself is refused.
int ApplyGlobalOptions(Cli& cli, const std::string& device);

}  // namespace tessaly::cli

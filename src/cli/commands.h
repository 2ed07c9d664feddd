// The commands of `tessaly`, one file each. Every Add*Command registers its
// parser on `app` and returns what runs when it is chosen.
#pragma once

#include <vector>

#include "cli/cli.h"

namespace tessaly::cli {

Command AddDevicesCommand(CLI::App& app, Cli& cli);
Command AddPartitionsCommand(CLI::App& app, Cli& cli);
Command AddInfoCommand(CLI::App& app, Cli& cli);
Command AddHexCommand(CLI::App& app, Cli& cli);
Command AddFreeSpaceCommand(CLI::App& app, Cli& cli);
Command AddLsCommand(CLI::App& app, Cli& cli);
Command AddSaveCommand(CLI::App& app, Cli& cli);
Command AddCatCommand(CLI::App& app, Cli& cli);
Command AddScanCommand(CLI::App& app, Cli& cli);
Command AddQuickScanCommand(CLI::App& app, Cli& cli);
Command AddCarveCommand(CLI::App& app, Cli& cli);
Command AddSaveScanInfoCommand(CLI::App& app, Cli& cli);
Command AddBackupCommand(CLI::App& app, Cli& cli);
Command AddRaidLayoutCommand(CLI::App& app, Cli& cli);
Command AddRaidDetectCommand(CLI::App& app, Cli& cli);
Command AddVerifyCommand(CLI::App& app, Cli& cli);

}  // namespace tessaly::cli

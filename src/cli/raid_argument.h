// The device `raid`: the virtual RAID made from --raid-layout and the
// --raid-member paths (in column order, `missing` for an absent member).
#pragma once

#include "cli/cli.h"
#include "cli/device_argument.h"

namespace tessaly::cli {

// Builds the VirtualRaid device into `out` (layout, members, partition
// tables). Returns ExitDone or the exit status after saying why.
int OpenRaidArgument(Cli& cli, OpenedDevice& out);

}  // namespace tessaly::cli

// The PART argument: a partition name as `tessaly partitions` lists it, or #N.
#pragma once

#include <string>

#include "cli/cli.h"
#include "engine/device/device_info.h"

namespace tessaly::cli {

// Sets *out to the partition; returns ExitDone or ExitUsage after saying why
// (unknown name or index, or a name that several partitions share).
int ResolvePartitionArgument(Cli& cli, DeviceInfo& device, const std::string& text, PartitionInfo** out);

}  // namespace tessaly::cli

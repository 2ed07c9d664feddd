// Opening DEVICE, resolving PART and mounting it: what `ls`, `save` and `cat`
// share.
#pragma once

#include <memory>
#include <string>

#include "cli/cli.h"
#include "cli/device_argument.h"
#include "engine/fs/volume.h"

namespace tessaly::cli {

struct MountedArgument {
  OpenedDevice opened;
  PartitionInfo* partition = nullptr;
  std::unique_ptr<MountedVolume> volume;
};

// Opens DEVICE and resolves PART into `out`. Returns ExitDone or the status
// to stop with, after saying why.
int OpenPartitionArgument(Cli& cli, const std::string& device, const std::string& part, MountedArgument& out);
// Mounts the partition that OpenPartitionArgument resolved.
int MountPartitionArgument(Cli& cli, bool fatLoop, const std::string& cancelledText, MountedArgument& out);

// Opens DEVICE, resolves PART and mounts it (progress bar on stderr when it
// is a terminal and not --quiet). Returns ExitDone or the status to stop with,
// after saying why; `cancelledText` is the line printed on Ctrl-C.
int MountArgument(Cli& cli, const std::string& device, const std::string& part, bool fatLoop,
                  const std::string& cancelledText, MountedArgument& out);

}  // namespace tessaly::cli

// What `save` and `cat` share: the mounted partition they read from, the
// save-options byte, and the nodes a PATH or an --id names.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/device_argument.h"
#include "engine/fs/file_tree.h"

namespace tessaly::cli {

struct MountedPartition {
  OpenedDevice opened;
  PartitionInfo* partition = nullptr;
  std::unique_ptr<MountContext> context;
  bool recordTree = false;  // NTFS: nodes live in context->recordTree
};

// Opens DEVICE, resolves PART and mounts it (progress bar on stderr when it
// is a terminal and not --quiet). Returns ExitDone or the status to stop with,
// after saying why.
int MountForSaving(Cli& cli, const std::string& device, const std::string& part, bool fatLoop, MountedPartition& out);

// The save-options byte: bit 0 skip existing names, bit 1 do not repair
// damaged names, bit 2 read live FAT-family files through their chains
// (partitions from a table or rebuilt from a boot sector: origins 0, 1, 2).
uint8_t SaveOptionsFor(const PartitionInfo& partition, bool skipExisting, bool noRepair);

}  // namespace tessaly::cli

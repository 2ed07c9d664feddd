/*
 * Turns the engine's partition lookup into a pointer for the caller or a usage error. The pointer
 * is set only when the lookup found one partition; on failure *out keeps its old value.
 */
#include "cli/partition_argument.h"

#include "engine/device/partition_lookup.h"

namespace tessaly::cli {

int ResolvePartitionArgument(Cli& cli, DeviceInfo& device, const std::string& text, PartitionInfo** out) {
  PartitionLookup found = FindPartition(device, text);
  switch (found.status) {
    case PartitionLookupStatus::Found:
      *out = found.partition;
      return ExitDone;
    case PartitionLookupStatus::Ambiguous: {
      std::string list;
      // Matches 1 and 3 give "#1, #3", the form the user can type back as PART.
      for (size_t i : found.matches) list += (list.empty() ? "#" : ", #") + std::to_string(i);
      return cli.Fail(ExitUsage, "partition name \"" + text + "\" is ambiguous: give one of " + list);
    }
    case PartitionLookupStatus::BadIndex:
      return cli.Fail(ExitUsage, "bad partition index: " + text);
    case PartitionLookupStatus::NotFound:
      break;
  }
  return cli.Fail(ExitUsage, "unknown partition: " + text + " (device has " +
                                 std::to_string(device.partitions.size()) + "; see `tessaly partitions`)");
}

}  // namespace tessaly::cli

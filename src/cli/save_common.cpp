/*
 * Prepares a partition for reading files out of it, and builds the matching save options.
 * MountForSaving fills `out` step by step: the device is opened, the partition is found in it,
 * then the mount context points at both. `out` must therefore outlive any use of the context.
 */
#include "cli/save_common.h"

#include "cli/partition_argument.h"
#include "cli/progress_bar.h"
#include "engine/fs/mount.h"
#include "engine/output/save_types.h"
#include "platform/platform_output.h"

namespace tessaly::cli {

int MountForSaving(Cli& cli, const std::string& device, const std::string& part, bool fatLoop, MountedPartition& out) {
  if (int status = OpenDeviceArgument(cli, device, out.opened); status != ExitDone) return status;
  if (int status = ResolvePartitionArgument(cli, *out.opened.device, part, &out.partition); status != ExitDone)
    return status;
  if (!IsMountableFileSystem(out.partition->fsName))
    return cli.Fail(ExitFailed, "cannot mount " + out.partition->name + ": no reader for " + out.partition->fsName);
  ProgressBar bar(!cli.options.quiet && platform::IsTerminal(platform::kStandardError));
  out.context = std::make_unique<MountContext>();
  MountContext& context = *out.context;
  context.device = out.opened.device;
  context.partition = out.partition;
  context.logWindow = &cli.log;
  context.progressWindow = &bar;
  context.fatLoopOption = fatLoop ? 1 : 0;
  // Cleared before the mount because the cancel state is tested again right after it.
  CancelRequested = 0;
  std::string reason;
  const MountStatus status = MountPartition(context, &reason);
  bar.Finish();
  // The bar is local to this function while the context lives on in `out`, so the pointer would
  // dangle.
  context.progressWindow = nullptr;
  // Tested before the other outcomes, so a cancel request wins even when the mount itself reports
  // Done.
  if (status == MountStatus::Cancelled || IsCancelRequested())
    return cli.Fail(ExitCancelled, "cancelled while mounting " + out.partition->name);
  if (status != MountStatus::Done) return cli.Fail(ExitFailed, "cannot mount " + out.partition->name + ": " + reason);
  out.recordTree = UsesRecordTree(out.partition->fsName);
  return ExitDone;
}

uint8_t SaveOptionsFor(const PartitionInfo& partition, bool skipExisting, bool noRepair) {
  uint8_t options = 0;
  if (skipExisting) options |= SaveSkipExisting;
  if (noRepair) options |= SaveNoRepair;
  if (partition.origin == OriginTable || partition.origin == OriginBootSector || partition.origin == OriginNoBootSector)
    options |= SaveFollowChains;
  return options;
}

}  // namespace tessaly::cli

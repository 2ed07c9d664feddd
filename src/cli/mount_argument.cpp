/*
 * Takes a device and a partition argument to a mounted volume, collecting each stage's result in
 * one MountedArgument. MountArgument runs all stages; a caller may instead call
 * OpenPartitionArgument and then MountPartitionArgument, in that order, since mounting needs the
 * device and partition already set. The first stage that fails ends the work with its exit status.
 */
#include "cli/mount_argument.h"

#include "cli/partition_argument.h"
#include "cli/progress_bar.h"
#include "engine/output/output_target.h"

namespace tessaly::cli {

int OpenPartitionArgument(Cli& cli, const std::string& device, const std::string& part, MountedArgument& out) {
  if (int status = OpenDeviceArgument(cli, device, out.opened); status != ExitDone) return status;
  return ResolvePartitionArgument(cli, *out.opened.device, part, &out.partition);
}

int MountArgument(Cli& cli, const std::string& device, const std::string& part, bool fatLoop,
                  const std::string& cancelledText, MountedArgument& out) {
  if (int status = OpenPartitionArgument(cli, device, part, out); status != ExitDone) return status;
  return MountPartitionArgument(cli, fatLoop, cancelledText, out);
}

int MountPartitionArgument(Cli& cli, bool fatLoop, const std::string& cancelledText, MountedArgument& out) {
  ProgressBar bar(!cli.options.quiet && IsTerminal(StandardStream::Error));
  out.volume = std::make_unique<MountedVolume>();
  MountContext& context = out.volume->context;
  context.device = out.opened.device;
  context.partition = out.partition;
  context.logWindow = &cli.log;
  context.progressWindow = &bar;
  context.fatLoopOption = fatLoop ? 1 : 0;
  CancelRequested = 0;
  std::string reason;
  const MountStatus status = MountVolume(*out.volume, &reason);
  bar.Finish();
  // The bar is local while the volume lives on in `out`, so the pointer must not stay behind.
  context.progressWindow = nullptr;
  // Cancellation is tested first, so an interrupted mount is not reported as a failed one.
  if (status == MountStatus::Cancelled || IsCancelRequested()) return cli.Fail(ExitCancelled, cancelledText);
  if (status != MountStatus::Done) return cli.Fail(ExitFailed, "cannot mount " + out.partition->name + ": " + reason);
  return ExitDone;
}

}  // namespace tessaly::cli

// `tessaly freespace DEVICE PART --to FILE [--keep-layout]`: copies every
// free cluster of the partition into FILE.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/output_file.h"
#include "engine/fs/mount.h"
#include "cli/device_argument.h"
#include "cli/output.h"
#include "cli/partition_argument.h"
#include "cli/progress_bar.h"
#include "engine/output/free_space.h"
#include "engine/output/output_target.h"
#include "engine/text/display_text.h"

namespace tessaly::cli {
namespace {

// Copies a partition's free clusters to a file, either packed together or each at its own
// position. The handler opens the device, resolves the partition and checks that it has a free
// space map before it looks at the output file. The extraction fills a statistics record, from
// which the cancelled state and the printed totals are taken. The outcome also goes to the log.
struct FreeSpaceArgs {
  std::string device;
  std::string part;
  std::string to;
  bool keepLayout = false;
};

int RunFreeSpace(Cli& cli, const FreeSpaceArgs& args) {
  OpenedDevice opened;
  if (int status = OpenDeviceArgument(cli, args.device, opened); status != ExitDone) return status;
  PartitionInfo* partition = nullptr;
  if (int status = ResolvePartitionArgument(cli, *opened.device, args.part, &partition); status != ExitDone)
    return status;
  if (!HasFreeSpaceMap(*partition))
    return cli.Fail(ExitFailed, "free space cannot be extracted from a " + partition->fsName + " partition");
  // Uses the opened device's own path, not the argument as typed, so this check has to come after
  // the open.
  if (int status = CheckOutputFile(cli, args.to, opened.device->path); status != ExitDone) return status;

  ProgressBar bar(!cli.options.quiet && IsTerminal(StandardStream::Error));
  MountContext context;
  context.device = opened.device;
  context.partition = partition;
  context.logWindow = &cli.log;
  context.progressWindow = &bar;
  // Must come before the extraction: a request left set would make the test below report a
  // finished copy as cancelled.
  CancelRequested = 0;
  FreeSpaceStats stats;
  const bool ok = ExtractFreeSpace(context, args.to, args.keepLayout ? FreeSpaceKeepLayout : FreeSpacePacked,
                                   cli.options.force, &stats);
  bar.Finish();
  const std::string what = "Extract: " + opened.device->displayName + ": " + partition->name;
  // Failure is tested before cancellation, so a false result gives the failed status even if a
  // cancel was requested as well.
  if (!ok) {
    Log(&cli.log, "error", what + "  free space failed", LogError);
    return ExitFailed;
  }
  // Either sign is enough: the extraction recorded a stop, or the request flag is set by now. A
  // request that arrives just as the copy ends therefore also counts as cancelled, and no totals
  // are printed.
  if (stats.cancelled || IsCancelRequested()) {
    Log(&cli.log, "Extract", what + " free space is canceled", LogWarning);
    return ExitCancelled;
  }
  Log(&cli.log, "Extract", what + " free space completed", LogGood);
  if (cli.options.json) {
    // The mode is 1 with --keep-layout and 0 for the packed form.
    PrintJsonLine(Json{{"output", args.to},
                       {"clusters", stats.clustersCopied},
                       {"bytes", stats.bytesWritten},
                       {"mode", args.keepLayout ? 1 : 0}});
  } else {
    std::printf("%s: %llu free clusters, %llu bytes written\n", DisplayText(args.to).c_str(),
                static_cast<unsigned long long>(stats.clustersCopied),
                static_cast<unsigned long long>(stats.bytesWritten));
  }
  return ExitDone;
}

}  // namespace

Command AddFreeSpaceCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("freespace", "extract the free space of PART into a file");
  // Shared with the handler because the option fields are filled at parse time, after this
  // function has returned.
  auto args = std::make_shared<FreeSpaceArgs>();
  sub->add_option("DEVICE", args->device, "image file, block device, disk:N or raid")->required();
  sub->add_option("PART", args->part, "partition name or #N")->required();
  sub->add_option("--to", args->to, "output file (never overwritten without --force)")->required();
  sub->add_flag("--keep-layout", args->keepLayout, "keep every free cluster at its own position (mode 1)");
  return {sub, [&cli, args] { return RunFreeSpace(cli, *args); }, &args->device};
}

}  // namespace tessaly::cli

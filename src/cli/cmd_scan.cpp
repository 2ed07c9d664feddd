// `tessaly scan DEVICE [PART] [--start BYTES] [--length BYTES] [--fs ntfs,fat]
// [--save-info FILE] [--continue]` and `tessaly quickscan DEVICE [PART]
// [--save-info FILE]`: look for lost partitions and list the ones found.
#include <CLI/CLI.hpp>
#include <memory>
#include <set>

#include "cli/commands.h"
#include "cli/device_argument.h"
#include "cli/number_option.h"
#include "cli/output.h"
#include "cli/output_file.h"
#include "cli/partition_argument.h"
#include "cli/progress_bar.h"
#include "engine/scan/quick_scan.h"
#include "engine/scan/scan_jobs.h"
#include "engine/output/output_target.h"

namespace tessaly::cli {
namespace {

// Runs the deep and the quick scan, both of which report only the partitions they add to the
// device's list. Each run opens the target into a scan context, notes which entries are already
// listed, scans under a progress bar and prints the entries that are new. The deep scan also works
// out a byte range and option bits and has the information file written during its call, while the
// quick scan writes that file itself at the end. The snapshot has to be taken before the scan, or
// new entries could not be told apart.
struct ScanArgs {
  std::string device;
  std::string part;
  std::optional<uint64_t> start;
  std::optional<uint64_t> length;
  std::vector<std::string> fs;
  std::string saveInfo;
  bool resume = false;
};

// Parses --fs into scan option bits; 0 after saying why when a name is unknown.
int ScanFlags(Cli& cli, const std::vector<std::string>& names, ScanOptions* options) {
  // Without --fs the default set applies, so an empty list does not mean a scan for nothing.
  if (names.empty()) {
    *options = kDefaultScanOptions;
    return ExitDone;
  }
  // Bits are gathered in a local, so the caller's options stay untouched when a name is refused.
  // Names are case-sensitive, and a repeated name only sets its bit again.
  ScanOptions flags = 0;
  for (const std::string& name : names) {
    if (name == "ntfs")
      flags |= ScanNtfs;
    else if (name == "fat" || name == "exfat")
      flags |= ScanFat;
    else
      return cli.Fail(ExitUsage, "--fs takes ntfs and fat, got \"" + name + "\"");
  }
  *options = flags;
  return ExitDone;
}

// The partitions that are in the list now and were not before, in list order.
void PrintFound(Cli& cli, const DeviceInfo& device, const std::set<const PartitionInfo*>& before) {
  // The index counts old entries too, so it gives the position in the whole list. With three
  // partitions listed before and one appended, the new one is shown as #3.
  size_t index = 0;
  TextTable table({"#", "NAME", "FILE SYSTEM", "ORIGIN", "START", "SIZE"});
  size_t found = 0;
  for (const PartitionInfo& p : device.partitions) {
    // Entries are compared by address, not by content. An old partition is recognized only while
    // the scan leaves it at the same place in memory.
    if (!before.count(&p)) {
      ++found;
      if (cli.options.json)
        PrintJsonLine(PartitionJson(p, index));
      else
        table.Add({"#" + std::to_string(index), p.name, p.fsName, std::to_string(p.origin), std::to_string(p.startOffset),
                   std::to_string(p.sizeBytes)});
    }
    ++index;
  }
  // JSON lines were already printed in the loop, so a JSON run that finds nothing prints nothing
  // here.
  if (!cli.options.json) {
    if (found == 0)
      std::printf("no partitions found\n");
    else
      table.Print();
  }
}

std::set<const PartitionInfo*> Listed(const DeviceInfo& device) {
  std::set<const PartitionInfo*> listed;
  for (const PartitionInfo& p : device.partitions) listed.insert(&p);
  return listed;
}

// Opens DEVICE and PART (when given) into a scan context.
int OpenScanTarget(Cli& cli, const std::string& deviceText, const std::string& part, OpenedDevice& opened,
                   ScanContext& context) {
  if (int status = OpenDeviceArgument(cli, deviceText, opened); status != ExitDone) return status;
  context.device = opened.device;
  context.logWindow = &cli.log;
  // The device has to be open by now, since PART is looked up in its partition list. Without PART
  // the context's partition stays unset, which RunScan takes as the whole device.
  if (!part.empty()) {
    if (int status = ResolvePartitionArgument(cli, *opened.device, part, &context.partition); status != ExitDone)
      return status;
  }
  return ExitDone;
}

int RunScan(Cli& cli, const ScanArgs& args) {
  ScanOptions options = 0;
  if (int status = ScanFlags(cli, args.fs, &options); status != ExitDone) return status;
  if (int status = CheckOutputFile(cli, args.saveInfo, args.device); status != ExitDone) return status;
  OpenedDevice opened;
  ScanContext context;
  if (int status = OpenScanTarget(cli, args.device, args.part, opened, context); status != ExitDone) return status;
  DeviceInfo& device = *opened.device;
  uint64_t start = context.partition ? context.partition->startOffset : 0;
  uint64_t end = context.partition ? start + context.partition->sizeBytes : device.sizeBytes;
  // A partition can claim more than the device holds, so the end is cut to the device size. For a
  // partition at 1000 with 5000 bytes on a device of 4000, the end drops from 6000 to 4000.
  if (end > device.sizeBytes) end = device.sizeBytes;
  // The value counts from the start of the device, not of the partition, and replaces the
  // partition's start.
  if (args.start) start = *args.start;
  // This has to come before the unsigned subtraction, which would otherwise wrap to a huge length.
  // A start equal to the end passes and gives a length of 0.
  if (start > end) return cli.Fail(ExitUsage, "--start lies beyond the end of the range (" + std::to_string(end) + ")");
  uint64_t length = end - start;
  // The length can only shorten the range: from 1500 to 4000, a request for 10000 bytes still
  // gives 2500.
  if (args.length) length = std::min(length, *args.length);
  if (args.resume) options |= ScanContinue;
  if (!args.saveInfo.empty()) options |= ScanSaveInfo;

  const std::set<const PartitionInfo*> before = Listed(device);
  ProgressBar bar(!cli.options.quiet && IsTerminal(StandardStream::Error));
  context.progressWindow = &bar;
  CancelRequested = 0;
  bool infoWritten = false;
  const bool opened_ok =
      RunDeepScan(context, start, length, options, args.saveInfo, cli.options.force, &infoWritten);
  bar.Finish();
  if (!opened_ok) return cli.Fail(ExitFailed, "cannot open " + device.displayName + " for scanning");
  // Printed before the file result is examined, so the partitions are shown even when the
  // information file could not be written. That failure also takes precedence over the exit code
  // for a cancelled scan.
  PrintFound(cli, device, before);
  // A requested file that was not written fails the command (the log said why).
  if (!args.saveInfo.empty() && !infoWritten)
    return cli.Fail(ExitFailed, "cannot write the scan information file " + args.saveInfo);
  // A cancelled scan keeps its hits and is still assembled: what it found is listed.
  return IsCancelRequested() ? ExitCancelled : ExitDone;
}

int RunQuickScan(Cli& cli, const ScanArgs& args) {
  if (int status = CheckOutputFile(cli, args.saveInfo, args.device); status != ExitDone) return status;
  OpenedDevice opened;
  ScanContext context;
  if (int status = OpenScanTarget(cli, args.device, args.part, opened, context); status != ExitDone) return status;
  const std::set<const PartitionInfo*> before = Listed(*opened.device);
  ProgressBar bar(!cli.options.quiet && IsTerminal(StandardStream::Error));
  context.progressWindow = &bar;
  CancelRequested = 0;
  const bool ok = QuickScan(context);
  bar.Finish();
  if (!ok) return cli.Fail(ExitFailed, "cannot open " + opened.device->displayName + " for scanning");
  PrintFound(cli, *opened.device, before);
  // This also runs after a cancelled quick scan, so the file is written before the cancelled exit
  // code is returned.
  if (!args.saveInfo.empty() && !WriteScanInfo(context, args.saveInfo, cli.options.force))
    return cli.Fail(ExitFailed, "cannot write the scan information file " + args.saveInfo);
  return IsCancelRequested() ? ExitCancelled : ExitDone;
}

void AddTarget(CLI::App* sub, ScanArgs& args) {
  sub->add_option("DEVICE", args.device, "image file, block device, disk:N or raid")->required();
  sub->add_option("PART", args.part, "scan only this partition's range (name or #N)");
  sub->add_option("--save-info", args.saveInfo, "write the scan information file FILE afterwards");
}

}  // namespace

Command AddScanCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("scan", "deep scan for lost partitions, then list those rebuilt");
  auto args = std::make_shared<ScanArgs>();
  AddTarget(sub, *args);
  // The optional stays empty when the option is absent, which keeps an explicit 0 distinct from no
  // value.
  sub->add_option("--start", args->start, "first byte to scan (default: the start of PART or of DEVICE)")
      ->check(UnsignedNumber());
  sub->add_option("--length", args->length, "bytes to scan (default: to the end)")->check(UnsignedNumber());
  sub->add_option("--fs", args->fs, "file systems to look for: ntfs,fat (default both)")->delimiter(',');
  sub->add_flag("--continue", args->resume, "resume the interrupted scan of the same range (with --scan-info)");
  // The device pointer points into args, which the callback stored in the same Command keeps
  // alive.
  return {sub, [&cli, args] { return RunScan(cli, *args); }, &args->device};
}

Command AddQuickScanCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("quickscan", "quick scan near known partitions, then list what it found");
  // Only the fields bound by AddTarget get options here; the rest keep their defaults and
  // RunQuickScan does not read them.
  auto args = std::make_shared<ScanArgs>();
  AddTarget(sub, *args);
  return {sub, [&cli, args] { return RunQuickScan(cli, *args); }, &args->device};
}

}  // namespace tessaly::cli

// `tessaly backup SOURCE --to TARGET [--start BYTES] [--size BYTES]
// [--target-start BYTES] [--existing] [--retry MAP] [--mapfile FILE]
// [--retries N] [--read-timeout SECONDS]`: the image copy. Unreadable
// sectors stand as zeros in the copy and are listed in a map beside it;
// `--retry MAP` reads just those again into the same target. `--mapfile`
// keeps the copy's state in ddrescue's format, and resumes from it.
#include <CLI/CLI.hpp>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/commands.h"
#include "cli/device_argument.h"
#include "cli/number_option.h"
#include "cli/output.h"
#include "cli/output_file.h"
#include "cli/progress_bar.h"
#include "engine/output/image_copy.h"
#include "engine/output/output_target.h"
#include "engine/output/rescue_map.h"
#include "engine/text/size_text.h"

namespace tessaly::cli {
namespace {

// The parser writes straight into these fields, and RunBackup reads them once parsing is over.
// Defaults therefore stand for options that were not given.
struct BackupArgs {
  std::string source;
  std::string to;
  uint64_t start = 0;
  uint64_t size = 0;
  // Tells an explicit `--size 0` from a missing --size, which means the rest of the source; the
  // value 0 alone could not.
  bool sizeGiven = false;
  uint64_t targetStart = 0;
  bool existing = false;
  bool asDevice = false;
  std::string retry;
  std::string badMap;
  std::string mapfile;
  unsigned retries = 0;
  double readTimeout = 0;
  std::string commandLine;
};

namespace fs = std::filesystem;

// A source is a device (raid, disk:N, a block device, or an image with
// --device) or a plain file copied byte for byte.
int OpenSource(Cli& cli, const BackupArgs& args, OpenedDevice& opened, BackupRequest& request, uint64_t* sourceSize) {
  // With an error code, is_regular_file returns false for a missing path instead of throwing, so
  // such a path goes on to OpenDeviceArgument.
  std::error_code ec;
  // rfind from position 0 tests only the prefix. An image file given without --device counts as
  // plain, so its container bytes are copied, not the disk inside it.
  const bool plainFile = !args.asDevice && args.source != "raid" && args.source.rfind("disk:", 0) != 0 &&
                         fs::is_regular_file(args.source, ec);
  if (!plainFile) {
    if (int status = OpenDeviceArgument(cli, args.source, opened); status != ExitDone) return status;
    // `opened` belongs to RunBackup, which keeps it until the copy and its report are done; the
    // request refers to the device it holds.
    request.sourceDevice = opened.device;
    request.sourcePath = opened.device->path.empty() ? opened.device->displayName : opened.device->path;
    *sourceSize = opened.device->sizeBytes;
    return ExitDone;
  }
  request.sourcePath = args.source;
  *sourceSize = fs::file_size(args.source, ec);
  // On an error file_size returns the largest value of its type, so the size must not be used
  // before this check.
  if (ec) return cli.Fail(ExitFailed, "cannot open " + args.source + ": " + ec.message());
  return ExitDone;
}

// Where the bad-sector map goes: beside a target file; for a disk, in the
// current folder under the disk's name.
std::string DefaultMapPath(const std::string& target) {
  // For example, /images/a.img gives /images/a.img.badsectors, while the disk /dev/sdb gives
  // sdb.badsectors in the current folder, not a file under /dev.
  if (!OutputIsBlockDevice(target)) return target + ".badsectors";
  return fs::path(target).filename().string() + ".badsectors";
}

// Turns the copy's result into output and an exit status. Failure and cancellation return first
// and print no summary. Otherwise the lengths of the bad ranges are added up: ranges of 512 and
// 4096 bytes give 4608 unreadable bytes and ExitPartial, while a sum of 0 gives ExitDone.
int Report(Cli& cli, const BackupArgs& args, const BackupResult& result, bool ok) {
  if (!ok) return ExitFailed;
  if (result.cancelled) return ExitCancelled;
  uint64_t unreadable = 0;
  for (const BadRange& r : result.badRanges) unreadable += r.length;
  if (cli.options.json) {
    Json ranges = Json::array();
    for (const BadRange& r : result.badRanges) ranges.push_back(Json{{"offset", r.offset}, {"length", r.length}});
    PrintJsonLine(Json{{"target", args.to},
                       {"bytesWritten", result.bytesWritten},
                       {"unreadableBytes", unreadable},
                       {"unreadable", ranges},
                       {"badSectorMap", result.badSectorMapPath}});
  } else if (unreadable == 0) {
    std::printf("%s: %llu bytes written\n", args.to.c_str(), static_cast<unsigned long long>(result.bytesWritten));
  } else {
    std::printf("%s: %llu bytes written, %llu unreadable bytes stand as zeros (listed in %s)\n", args.to.c_str(),
                static_cast<unsigned long long>(result.bytesWritten), static_cast<unsigned long long>(unreadable),
                result.badSectorMapPath.c_str());
  }
  return unreadable == 0 ? ExitDone : ExitPartial;
}

// A mapfile may exist (the copy then resumes from it) but must fit the
// source, and is never the source, the target or the log.
int CheckMapfile(Cli& cli, const BackupArgs& args, uint64_t sourceSize, bool* resuming) {
  // The path checks come before the file is looked at, and *resuming is set only once they have
  // passed.
  if (int status = CheckNotTheLog(cli, args.mapfile, "--mapfile"); status != ExitDone) return status;
  if (OutputIsFolder(args.mapfile)) return cli.Fail(ExitFailed, "cannot write " + args.mapfile + ": it is a folder");
  if (SameOutputPath(args.mapfile, args.to) || SameOutputPath(args.mapfile, args.source))
    return cli.Fail(ExitUsage, "--mapfile " + args.mapfile + " is the source or the target");
  std::string why;
  if (!OutputAllowed(args.mapfile, DeviceArgumentSources(cli, args.source), &why))
    return cli.Fail(ExitFailed, "cannot write " + args.mapfile + ": " + why);
  *resuming = OutputPathExists(args.mapfile);
  // A mapfile that does not exist yet has no state to compare, so the copy starts afresh.
  if (!*resuming) return ExitDone;
  RescueMap map;
  if (!ReadRescueMapFile(args.mapfile, &map, &why)) return cli.Fail(ExitFailed, "cannot read the mapfile " + args.mapfile + ": " + why);
  // The map must cover the whole source, whatever --start and --size select. A map of 1,000,000
  // bytes is refused for a source of 1,000,512.
  if (map.Extent() != sourceSize)
    return cli.Fail(ExitFailed, "the mapfile " + args.mapfile + " is for a source of " + std::to_string(map.Extent()) +
                                    " bytes, " + args.source + " has " + std::to_string(sourceSize));
  return ExitDone;
}

// The progress line's figures for a failing disk.
std::string RescueDetail(const RescueProgress& p) {
  // The bar calls this for its detail text while the copy updates the counters. Each figure is
  // loaded on its own, so one line can mix values from slightly different moments.
  std::string text = "  rescued " + SizeText(p.rescued.load());
  // Loaded once, so that both tests below agree on whether there are bad bytes.
  const uint64_t bad = p.badBytes.load();
  if (bad > 0) text += ", bad " + SizeText(bad) + " in " + std::to_string(p.badAreas.load()) + " areas";
  text += ", " + SizeText(p.rate.load()) + "/s";
  const int64_t last = p.lastGoodRead.load();
  // Zero means no good read has been noted. The age is shown only once something was bad, since on
  // a healthy disk it says nothing.
  if (bad > 0 && last != 0) {
    // lastGoodRead is compared with steady_clock nanoseconds, so whatever stores it must use the
    // same clock and unit.
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // Whole seconds, rounded down: 12,900,000,000 ns shows as 12 s.
    text += ", last good read " + std::to_string((now - last) / 1'000'000'000) + " s ago";
  }
  return text;
}

// Opens the source first, because the mapfile and range checks need its size. Then it fills the
// request and either retries the ranges of an old map or checks source and target and runs a copy.
// The request holds pointers to locals of this function, so it must not be used after the return.
int RunBackup(Cli& cli, const BackupArgs& args) {
  OpenedDevice opened;
  BackupRequest request;
  uint64_t sourceSize = 0;
  if (int status = OpenSource(cli, args, opened, request, &sourceSize); status != ExitDone) return status;
  request.targetPath = args.to;
  request.badSectorMapPath = args.badMap.empty() ? DefaultMapPath(args.to) : args.badMap;
  std::atomic<uint64_t> written{0};
  request.bytesWritten = &written;
  RescueProgress progress;
  request.progress = &progress;
  request.retries = static_cast<int>(args.retries);
  // Rounded up, so a fraction of a millisecond is not lost: 0.0015 s becomes 2 ms. 0 stays 0,
  // which means no limit, and the parser's upper bound of 86400 s gives 86,400,000, which fits 32
  // bits.
  request.readTimeoutMs = static_cast<uint32_t>(std::ceil(args.readTimeout * 1000));
  request.commandLine = args.commandLine;
  bool resuming = false;
  if (!args.mapfile.empty()) {
    if (!args.retry.empty()) return cli.Fail(ExitUsage, "--mapfile and --retry cannot go together");
    if (int status = CheckMapfile(cli, args, sourceSize, &resuming); status != ExitDone) return status;
    request.mapfilePath = args.mapfile;
  }
  ProgressBar bar(!cli.options.quiet && IsTerminal(StandardStream::Error));
  // The callback holds a reference to `progress`, which is declared before the bar and so is
  // destroyed after it.
  bar.SetDetail([&progress] { return RescueDetail(progress); });

  // A retry takes its ranges from the map and returns from this block, so --start, --size and
  // --target-start play no part in it.
  if (!args.retry.empty()) {
    if (!OutputPathExists(args.to)) return cli.Fail(ExitFailed, "cannot retry into " + args.to + ": it does not exist");
    BackupResult result;
    const bool ok = RetryBadSectors(request, args.retry, &cli.log, &result);
    if (!ok) return ExitFailed;
    if (result.cancelled) return ExitCancelled;
    if (cli.options.json) {
      Json ranges = Json::array();
      for (const BadRange& r : result.badRanges) ranges.push_back(Json{{"offset", r.offset}, {"length", r.length}});
      PrintJsonLine(Json{{"target", args.to}, {"bytesWritten", result.bytesWritten}, {"unreadable", ranges}});
    } else {
      std::printf("%s: %llu bytes read on retry, %zu ranges still unreadable\n", args.to.c_str(),
                  static_cast<unsigned long long>(result.bytesWritten), result.badRanges.size());
    }
    // Ranges that still cannot be read make the retry partial, even when others were recovered.
    return result.badRanges.empty() ? ExitDone : ExitPartial;
  }

  // Must come before the subtractions below, which would wrap around for a start past the end. A
  // start exactly at the end passes and leaves 0 bytes.
  if (args.start > sourceSize) return cli.Fail(ExitUsage, "start position or size error: --start is past the source's end");
  request.sourceStart = args.start;
  request.size = args.sizeGiven ? args.size : sourceSize - args.start;
  // Compared with what is left, not as start + size, which could overflow. With a source of 1000
  // bytes and a start of 400, a size of 600 passes and 601 is refused.
  if (request.size > sourceSize - args.start)
    return cli.Fail(ExitUsage, "start position or size error: the range passes the source's end (" +
                                   std::to_string(sourceSize) + " bytes)");
  request.targetStart = args.targetStart;
  if (args.existing) {
    request.targetMode = BackupOpenExisting;
    if (!OutputPathExists(args.to)) return cli.Fail(ExitFailed, "cannot write into " + args.to + ": it does not exist");
    // The files the options name are read, never written (the source's own
    // files are refused by the copy itself).
    for (const std::string& read : DeviceArgumentSources(cli, ""))
      if (SameFileOrDisk(read, args.to))
        return cli.Fail(ExitFailed, "cannot write into " + args.to + ": it is read by this command (" + read + ")");
    // A disk cannot grow as a file can, so the range must fit it. The target is opened here only
    // to learn its size, and the test subtracts only after targetStart is known to lie within it.
    if (OutputIsBlockDevice(args.to)) {
      DeviceInfo target;
      target.kind = ImageFile;
      target.path = args.to;
      DeviceHandle h{&target};
      uint64_t targetSize = 0;
      if (OpenDevice(h) && DeviceSize(h, &targetSize) &&
          (request.targetStart > targetSize || request.size > targetSize - request.targetStart))
        return cli.Fail(ExitUsage, "start position or size error: the range passes the target's end (" +
                                       std::to_string(targetSize) + " bytes)");
    }
  } else {
    request.targetMode = BackupCreateNew;
    if (args.targetStart != 0) return cli.Fail(ExitUsage, "--target-start needs --existing (a new file starts at 0)");
    // A resumed copy goes on in the image its mapfile describes.
    if (!(resuming && OutputPathExists(args.to)))
      if (int status = CheckOutputFile(cli, args.to, ""); status != ExitDone) return status;
  }
  // The total is the settled request.size, so this has to follow the range checks.
  bar.TrackBytes(&written, request.size);
  BackupResult result;
  const bool ok = RunBackupTask(request, &cli.log, &bar, &result);
  // The bar is finished before Report prints, and also when the copy failed or was cancelled.
  bar.Finish();
  return Report(cli, args, result, ok);
}

}  // namespace

// Registers the options and returns the command to be run later. The options are bound to fields
// of `args`, so the object must outlive this function: the closures share its ownership, and the
// returned device pointer aims into it. `cli` is held by reference and must outlive the command.
Command AddBackupCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("backup", "copy a byte range of a device or file into an image file or onto a disk");
  auto args = std::make_shared<BackupArgs>();
  sub->add_option("SOURCE", args->source, "image file, block device, disk:N, raid, or a plain file")->required();
  sub->add_option("--to", args->to, "target file (created new) or, with --existing, a file or disk written into")
      ->required();
  sub->add_option("--start", args->start, "first source byte (default 0)")->check(UnsignedNumber());
  sub->add_option("--size", args->size, "bytes to copy (default: to the source's end)")
      ->check(UnsignedNumber())
      ->each([args](const std::string&) { args->sizeGiven = true; });
  sub->add_option("--target-start", args->targetStart, "where the copy starts in the target (needs --existing)")
      ->check(UnsignedNumber());
  sub->add_flag("--existing", args->existing, "write into an existing file or disk instead of creating a new file");
  sub->add_flag("--device", args->asDevice, "read an image file as the disk it holds (EWF, VMDK ...), not byte for byte");
  sub->add_option("--retry", args->retry, "read the ranges of this bad-sector map again into the existing target");
  sub->add_option("--bad-map", args->badMap, "where to write the bad-sector map (default: TARGET.badsectors)");
  sub->add_option("--mapfile", args->mapfile,
                  "keep the copy's state in FILE (GNU ddrescue's mapfile format), updated as it runs; when FILE "
                  "exists, the copy resumes from it (also from a mapfile of ddrescue)");
  // The upper limit also keeps the later cast from unsigned to int in range.
  sub->add_option("--retries", args->retries, "read the bad sectors again N more times after the copy (default 0)")
      ->check(CLI::Range(0u, 1000u));
  sub->add_option("--read-timeout", args->readTimeout,
                  "a read that takes longer than SECONDS counts as failed and the copy moves on (default: no limit)")
      ->check(CLI::Range(0.001, 86400.0));
  return {sub,
          [&cli, args] {
            // Built when the command runs, because the fields are still empty while the options
            // are being registered.
            args->commandLine = "tessaly backup " + args->source + " --to " + args->to + " --mapfile " + args->mapfile;
            return RunBackup(cli, *args);
          },
          &args->source};
}

}  // namespace tessaly::cli

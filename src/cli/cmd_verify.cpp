// `tessaly verify DEVICE`: reads the whole disk an EWF image holds again and
// compares its MD5 with the one the image stores (exit 0 match, 1 mismatch).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/device_argument.h"
#include "cli/output.h"
#include "cli/progress_bar.h"
#include "engine/device/image_verify.h"
#include "engine/output/output_target.h"

namespace tessaly::cli {
namespace {

// Opens the image, has its media hash computed under a progress bar and turns the resulting status
// into output and an exit code. Statuses without a finished comparison or hash end the command at
// once. A match, a mismatch and a missing segment go on to a shared report, as JSON or text, and
// only a match exits with success.
struct VerifyArgs {
  std::string device;
};

int RunVerify(Cli& cli, const VerifyArgs& args) {
  OpenedDevice opened;
  if (int status = OpenDeviceArgument(cli, args.device, opened); status != ExitDone) return status;
  ProgressBar bar(!cli.options.quiet && IsTerminal(StandardStream::Error));
  TaskContext context;
  context.device = opened.device;
  context.logWindow = &cli.log;
  context.progressWindow = &bar;
  CancelRequested = 0;
  const ImageVerifyResult result = VerifyImageHash(context);
  bar.Finish();
  const std::string& name = opened.device->displayName;
  switch (result.status) {
    case ImageVerifyStatus::NotEvidence:
      return cli.Fail(ExitFailed, "cannot verify " + name + ": not an EWF image (it stores no media hash)");
    case ImageVerifyStatus::NoStoredHash:
      return cli.Fail(ExitFailed, "cannot verify " + name + ": the EWF image stores no MD5");
    case ImageVerifyStatus::NotOpened:
      return cli.Fail(ExitFailed, "cannot verify " + name + ": it cannot be opened");
    // Cancelling is logged as a warning and has its own exit code, so it is not mistaken for a
    // failed verification.
    case ImageVerifyStatus::Cancelled:
      Log(&cli.log, "Verify", name + " verify is canceled", LogWarning);
      return ExitCancelled;
    // These three carry a computed MD5 worth showing, so they leave the switch and share the
    // report below.
    case ImageVerifyStatus::Match:
    case ImageVerifyStatus::Mismatch:
    case ImageVerifyStatus::SegmentMissing:
      break;
  }
  const bool match = result.status == ImageVerifyStatus::Match;
  const bool missing = result.status == ImageVerifyStatus::SegmentMissing;
  if (cli.options.json) {
    // The match field is false for a missing segment as well as for a real mismatch, so a reader
    // needs missingSegment and storedMd5 to interpret it.
    Json json{{"device", name},
              {"storedMd5", result.storedMd5},
              {"computedMd5", result.computedMd5},
              {"unreadBytes", result.unreadBytes},
              {"match", match}};
    if (!result.missingSegment.empty()) json["missingSegment"] = result.missingSegment;
    PrintJsonLine(json);
  } else {
    if (missing)
      std::printf("stored MD5:   (kept in the missing segment %s)\n", result.missingSegment.c_str());
    else
      std::printf("stored MD5:   %s\n", result.storedMd5.c_str());
    std::printf("computed MD5: %s\n", result.computedMd5.c_str());
    // Unread bytes enter the hash as zeros, so the computed MD5 can differ from the stored one
    // even if the readable data is intact. The count lets the user judge a mismatch.
    if (result.unreadBytes > 0)
      std::printf("unreadable:   %llu bytes (hashed as zeros)\n", static_cast<unsigned long long>(result.unreadBytes));
    // With the stored MD5 missing there is nothing to compare against, so no verdict is printed.
    if (!missing) std::printf("%s\n", match ? "MD5 matches" : "MD5 MISMATCH");
  }
  // This follows the report so that the computed MD5 is still shown before the command fails.
  if (missing)
    return cli.Fail(ExitFailed, "cannot verify " + name + ": segment " + result.missingSegment +
                                    " of the set is missing, and the stored MD5 with it");
  if (!match) {
    // A mismatch can also come with a missing segment. It is logged first, as a possible cause of
    // the mismatch reported next.
    if (!result.missingSegment.empty())
      Log(&cli.log, "error", name + ": segment " + result.missingSegment + " of the set is missing", LogError);
    Log(&cli.log, "error", name + ": the media MD5 does not match the stored one", LogError);
  }
  return match ? ExitDone : ExitFailed;
}

}  // namespace

Command AddVerifyCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("verify", "check an EWF image: recompute the media MD5 and compare it with the stored one");
  auto args = std::make_shared<VerifyArgs>();
  sub->add_option("DEVICE", args->device, "EWF image (its first segment, .E01)")->required();
  return {sub, [&cli, args] { return RunVerify(cli, *args); }, &args->device};
}

}  // namespace tessaly::cli

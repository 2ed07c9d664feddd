// `tessaly save DEVICE PART [PATH ...] --to DIR [--skip-existing]
// [--damaged-names repair|skip] [--fat-loop] [--id ID] [filter options]`:
// saves each PATH's node under DIR with its own name and everything below it;
// without PATH both top folders. Prints what was saved, skipped and failed
// and a summary; exit 3 when something asked for was not saved.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/device_argument.h"
#include "cli/number_option.h"
#include "cli/output_file.h"
#include "cli/commands.h"
#include "cli/filter_options.h"
#include "cli/output.h"
#include "cli/progress_bar.h"
#include "cli/mount_argument.h"
#include "engine/fs/node_path.h"
#include "engine/output/volume_output.h"
#include "engine/text/display_text.h"
#include "engine/text/size_text.h"
#include "engine/output/output_target.h"

namespace tessaly::cli {
namespace {

struct SaveArgs {
  std::string device;
  std::string part;
  std::vector<std::string> paths;
  std::string to;
  bool skipExisting = false;
  std::string damagedNames = "repair";
  bool fatLoop = false;
  std::optional<uint64_t> id;
  FilterArgs filter;
};

const char* OutcomeText(SaveOutcome outcome) {
  switch (outcome) {
    case SaveOutcome::Saved: return "saved";
    case SaveOutcome::Skipped: return "skipped";
    default: return "failed";
  }
}

void PrintItem(bool json, const SaveItem& item) {
  if (json) {
    Json j{{"status", OutcomeText(item.outcome)}, {"path", item.path}, {"size", item.size}};
    if (item.isFolder) j["folder"] = true;
    if (!item.reason.empty()) j["reason"] = item.reason;
    PrintJsonLine(j);
    return;
  }
  const std::string path = DisplayText(item.path);
  if (item.reason.empty())
    std::printf("%-8s %s\n", OutcomeText(item.outcome), path.c_str());
  else
    std::printf("%-8s %s: %s\n", OutcomeText(item.outcome), path.c_str(), DisplayText(item.reason).c_str());
  // No flush per line (a system call per saved file): a terminal gets whole
  // lines anyway, and the log sink flushes stdout before each log line, so
  // the two streams keep their order when they go to one file.
}

// The nodes to save: the one --id names (checked against the PATHs when
// given), every node of the PATHs, or both top folders.
int ChooseNodes(Cli& cli, MountedVolume& volume, const SaveArgs& args, std::vector<NodeRef>* chosen) {
  if (args.id) {
    const NodeRef node = NodeById(volume, *args.id);
    if (!node) return cli.Fail(ExitFailed, "no entry has id " + std::to_string(*args.id));
    if (!args.paths.empty()) {
      bool named = false;
      for (const std::string& path : args.paths)
        for (const NodeAtPath& e : FindPath(volume, path)) named = named || e.node == node;
      if (!named) return cli.Fail(ExitFailed, "id " + std::to_string(*args.id) + " is not an entry of the PATH given");
    }
    chosen->push_back(node);
  } else if (args.paths.empty()) {
    *chosen = TopFolders(volume);
  } else {
    for (const std::string& path : args.paths) {
      const std::vector<NodeAtPath> matches = FindPath(volume, path);
      if (matches.empty()) return cli.Fail(ExitFailed, "PATH not found: " + path);
      for (const NodeAtPath& e : matches) chosen->push_back(e.node);
    }
  }
  return ExitDone;
}

int SaveChosen(Cli& cli, MountedArgument& m, const std::vector<NodeRef>& chosen, const SaveArgs& args) {
  MountedVolume& volume = *m.volume;
  const uint8_t options = SaveOptionsFor(*m.partition, args.skipExisting, args.damagedNames == "skip");
  ProgressBar bar(!cli.options.quiet && IsTerminal(StandardStream::Error));
  BytesSaved = 0;
  bar.TrackBytes(&BytesSaved, TotalBytes(volume, chosen));
  volume.context.saveProgressWindow = &bar;
  const bool json = cli.options.json;
  SaveReport report;
  report.onItem = [&](const SaveItem& item) {
    bar.Finish();
    PrintItem(json, item);
  };
  for (const NodeRef& node : chosen) {
    if (IsCancelRequested()) break;
    if (!SaveNode(volume, node, args.to, options, report))
      return cli.Fail(ExitFailed, "cannot save from " + m.partition->name);
  }
  bar.Finish();
  volume.context.saveProgressWindow = nullptr;
  const bool cancelled = report.cancelled || IsCancelRequested();
  if (json) {
    PrintJsonLine(Json{{"saved", report.filesSaved},
                       {"skipped", report.filesSkipped + report.foldersSkipped},
                       {"failed", report.filesFailed + report.foldersFailed},
                       {"folders", report.foldersCreated},
                       {"bytes", report.bytesWritten},
                       {"cancelled", cancelled}});
  } else {
    const std::string bytes =
        cli.options.human ? SizeText(report.bytesWritten) : std::to_string(report.bytesWritten) + " bytes";
    std::printf("saved %llu files (%s), skipped %llu, failed %llu%s into %s\n",
                static_cast<unsigned long long>(report.filesSaved), bytes.c_str(),
                static_cast<unsigned long long>(report.filesSkipped + report.foldersSkipped),
                static_cast<unsigned long long>(report.filesFailed + report.foldersFailed),
                cancelled ? " (cancelled)" : "", DisplayText(args.to).c_str());
  }
  if (cancelled) return ExitCancelled;
  return report.filesFailed + report.foldersFailed > 0 ? ExitPartial : ExitDone;
}

int RunSave(Cli& cli, const SaveArgs& args) {
  if (cli.options.force)
    return cli.Fail(ExitUsage, "--force does not apply to save: it never overwrites (a name that exists gets a "
                               "#N variant, or is skipped with --skip-existing)");
  if (args.damagedNames != "repair" && args.damagedNames != "skip")
    return cli.Fail(ExitUsage, "--damaged-names takes repair or skip");
  if (int status = CheckNotTheLog(cli, args.to, "to"); status != ExitDone) return status;
  // Checked before the mount so a wrong target costs nothing; the engine
  // checks again before it writes.
  std::string why;
  if (!OutputAllowed(args.to, DeviceArgumentSources(cli, args.device), &why))
    return cli.Fail(ExitFailed, "cannot save into " + args.to + ": " + why);
  MountedArgument m;
  if (int status = OpenPartitionArgument(cli, args.device, args.part, m); status != ExitDone) return status;
  if (!OutputAllowed(args.to, SourcePaths(*m.opened.device), &why))
    return cli.Fail(ExitFailed, "cannot save into " + args.to + ": " + why);
  FilterSettings settings;
  if (int status = BuildFilterSettings(cli, args.filter, *m.partition, &settings); status != ExitDone) return status;
  if (int status = MountPartitionArgument(cli, args.fatLoop, "cancelled while mounting " + m.partition->name, m);
      status != ExitDone)
    return status;
  ApplyFilter(*m.volume, settings);
  std::vector<NodeRef> chosen;
  if (int status = ChooseNodes(cli, *m.volume, args, &chosen); status != ExitDone) return status;
  if (OutputPathExists(args.to) && !OutputIsFolder(args.to))
    return cli.Fail(ExitFailed, "cannot save into " + args.to + ": it is a file, not a folder");
  if (!CreateOutputFolders(args.to)) return cli.Fail(ExitFailed, "cannot create the folder " + args.to);
  return SaveChosen(cli, m, chosen, args);
}

}  // namespace

Command AddSaveCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("save", "save files and folders of PART under a folder");
  auto args = std::make_shared<SaveArgs>();
  sub->add_option("DEVICE", args->device, "image file, block device, disk:N or raid")->required();
  sub->add_option("PART", args->part, "partition name or #N")->required();
  sub->add_option("PATH", args->paths, "entries to save, e.g. Root/docs (default: both top folders)");
  sub->add_flag("--skip-existing", args->skipExisting, "skip a file whose name exists (default: a #N variant)");
  sub->add_option("--damaged-names", args->damagedNames, "repair (default) or skip names the target cannot hold");
  sub->add_flag("--fat-loop", args->fatLoop, "FAT32: follow deleted directories in detail (loop processing)");
  sub->add_option("--id", args->id, "save the one entry with this id (as ls shows it)")->check(UnsignedNumber());
  AddFilterOptions(*sub, args->filter);
  // "--to" names the target folder here; the date filter's upper bound, which
  // is "--to" for ls, is "--until" for save.
  sub->remove_option(sub->get_option("--to"));
  sub->add_option("--to", args->to, "target folder (created when missing)")->required();
  sub->add_option("--until", args->filter.to, "latest modification day, YYYY-MM-DD (the date filter's upper bound)");
  return {sub, [&cli, args] { return RunSave(cli, *args); }, &args->device};
}

}  // namespace tessaly::cli

// `tessaly raid-detect --raid-member PATH ... [--members N] [--out FILE.tsd]`:
// finds a RAID's layout and member order from the members' content, prints
// it (the matrix as raid-layout prints it, the members in column order, a
// confidence and its evidence) and writes the layout file. When no layout
// is certain it prints the best candidates and exits 1.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/output_file.h"
#include "cli/progress_bar.h"
#include "cli/raid_matrix_text.h"
#include "engine/output/output_target.h"
#include "engine/raid_detect/raid_detect.h"

namespace tessaly::cli {
namespace {

// Turns parsed options into a detection request, runs it under a progress bar and reports the
// outcome as one JSON object or as text. A certain layout is the front candidate; it is saved
// first when an output path was given, then printed. Without a certain layout nothing is saved,
// the remaining candidates are listed and the exit code reports failure. The two layout helpers
// give a candidate the same form wherever it appears in the report.
struct RaidDetectArgs {
  std::vector<std::string> members;
  int memberCount = 0;
  std::string out;
};

Json LayoutJson(const RaidDetectLayout& l) {
  const RaidParameters& p = l.parameters;
  Json members = Json::array();
  for (const std::string& path : l.columns) members.push_back(path);
  int64_t offset = 0, cycle = 0;
  ParseRaidDecimal(p.offsetText, &offset);
  // The cycle goes into the JSON for every RAID type, while the text form shows it only for the HP
  // double cycle.
  ParseRaidDecimal(p.hpCycleText, &cycle);
  return Json{{"type", kRaidTypeNames[p.typeIndex]},
              {"rotation", kRaidRotationNames[p.rotationIndex]},
              {"blockSize", RaidBlockSizeBytes(p.blockSizeIndex)},
              {"startOffset", offset},
              {"hpCycle", cycle},
              {"members", members},
              {"confidence", l.confidence}};
}

std::string LayoutLine(const RaidDetectLayout& l) {
  const RaidParameters& p = l.parameters;
  std::string line = std::string(kRaidTypeNames[p.typeIndex]) + " " + kRaidRotationNames[p.rotationIndex] + ", " +
                     std::to_string(l.columns.size()) + " members, block " + kRaidBlockSizeNames[p.blockSizeIndex] +
                     ", offset " + p.offsetText;
  if (p.typeIndex == RaidHpDoubleCycle) line += ", HP cycle " + p.hpCycleText;
  return line;
}

int RunRaidDetect(Cli& cli, const RaidDetectArgs& args) {
  // Members come in any order here, so a gap has no position to mark. The exact word is refused
  // before it can be taken as a path.
  for (const std::string& m : args.members)
    if (m == "missing")
      return cli.Fail(ExitUsage, "raid-detect takes the members that are there; give --members N for missing ones");
  // Checked ahead of detection, so a refused output path ends the command before the members'
  // content is examined.
  if (int status = CheckOutputFile(cli, args.out, "", args.members); status != ExitDone) return status;

  RaidDetectRequest request;
  request.members = args.members;
  request.memberCount = args.memberCount;
  ProgressBar bar(!cli.options.quiet && IsTerminal(StandardStream::Error));
  TaskContext context;
  context.logWindow = &cli.log;
  context.progressWindow = &bar;
  // Cleared right before the work starts, so a request left from earlier does not count against
  // this run.
  CancelRequested = 0;
  RaidDetectResult result;
  DetectRaidLayout(request, context, &result);
  // The bar is ended before any result or error text follows it on the terminal.
  bar.Finish();
  if (result.cancelled) return ExitCancelled;
  if (!result.failure.empty()) return cli.Fail(ExitUsage, result.failure);

  // Saving comes before all printing: if the write fails, the command ends without having reported
  // a layout on stdout. It also lets the later code name the output file on the strength of found
  // and a non-empty path alone.
  if (result.found && !args.out.empty()) {
    std::string why;
    const RaidDetectLayout& l = result.candidates.front();
    if (!SaveRaidLayout(args.out, l.parameters, l.matrix, &why))
      return cli.Fail(ExitFailed, "cannot write " + args.out + ": " + why);
  }

  if (cli.options.json) {
    Json candidates = Json::array();
    // The found layout forms the top-level object, so it is left out of this array. With three
    // candidates the array holds two when a layout was found and all three when none was.
    for (size_t i = result.found ? 1 : 0; i < result.candidates.size(); ++i)
      candidates.push_back(LayoutJson(result.candidates[i]));
    Json out = result.found ? LayoutJson(result.candidates.front()) : Json::object();
    out["found"] = result.found;
    if (result.found) {
      Json rows = Json::array();
      for (const auto& row : result.candidates.front().matrix.rows) rows.push_back(row);
      out["rows"] = rows;
    }
    // Evidence about the whole run comes first, followed by the chosen layout's own lines. When
    // nothing was found, only the first group is present.
    Json evidence = result.evidence;
    if (result.found)
      for (const std::string& line : result.candidates.front().evidence) evidence.push_back(line);
    out["evidence"] = evidence;
    out["candidates"] = candidates;
    out["bytesRead"] = result.bytesRead;
    if (!args.out.empty() && result.found) out["output"] = args.out;
    PrintJsonLine(out);
    return result.found ? ExitDone : ExitFailed;
  }

  if (result.found) {
    const RaidDetectLayout& l = result.candidates.front();
    std::printf("layout found: %s\n", LayoutLine(l).c_str());
    std::fputs(RaidMatrixText(l.matrix).c_str(), stdout);
    std::printf("members in column order:\n");
    // Columns count from 0, unlike the candidate list below, which is a ranking and counts from 1.
    for (size_t c = 0; c < l.columns.size(); ++c) std::printf("%4zu  %s\n", c, l.columns[c].c_str());
    std::printf("confidence: %d%%\n", l.confidence);
    std::printf("evidence:\n");
    for (const std::string& line : result.evidence) std::printf("  %s\n", line.c_str());
    for (const std::string& line : l.evidence) std::printf("  %s\n", line.c_str());
    if (!args.out.empty()) std::printf("layout written to %s\n", args.out.c_str());
    return ExitDone;
  }
  std::printf("no layout found\n");
  if (result.candidates.empty()) std::printf("no candidates: no layout builds an array that holds a volume\n");
  else std::printf("candidates, best first:\n");
  for (size_t i = 0; i < result.candidates.size(); ++i) {
    const RaidDetectLayout& l = result.candidates[i];
    std::string order;
    for (const std::string& path : l.columns) order += " " + path;
    std::printf("%4zu. %s, confidence %d%%; members:%s\n", i + 1, LayoutLine(l).c_str(), l.confidence, order.c_str());
  }
  std::printf("evidence:\n");
  // Only the run's own evidence is shown here; the lines kept with each candidate are not printed.
  for (const std::string& line : result.evidence) std::printf("  %s\n", line.c_str());
  return ExitFailed;
}

}  // namespace

Command AddRaidDetectCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("raid-detect", "find a RAID's layout and member order from the members' content");
  auto args = std::make_shared<RaidDetectArgs>();
  sub->add_option("--raid-member", args->members, "a member image or disk, in any order; repeat for each")
      ->required();
  // The range check applies only to a value the user gives. The default 0 lies outside it, so 0 in
  // the request means that no count was stated.
  sub->add_option("--members", args->memberCount,
                  "the array's member count when some are missing (one for RAID4/5, two for RAID6)")
      ->check(CLI::Range(2, kRaidMaxColumns));
  sub->add_option("--out", args->out, "write the layout file (.tsd) when a layout is found");
  // This command has no DEVICE argument, so the last field is null where the device commands hand
  // over a pointer to theirs.
  return {sub, [&cli, args] { return RunRaidDetect(cli, *args); }, nullptr};
}

}  // namespace tessaly::cli

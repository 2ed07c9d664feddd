// `tessaly carve DEVICE [PART] [--types all|JPG,PNG,...] [--extended] [--save-info FILE]`:
// file-type carving; lists the hits with the size each file's structure
// gives (0 when it runs to the next hit). The carved files are then listed and
// saved through the carved-files partition it appends (`ls`, `save`).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/device_argument.h"
#include "cli/output.h"
#include "cli/output_file.h"
#include "cli/partition_argument.h"
#include "cli/progress_bar.h"
#include "engine/device/file_types.h"
#include "engine/scan/carve.h"
#include "engine/scanfile/scan_info_file.h"
#include "engine/output/output_target.h"

namespace tessaly::cli {
namespace {

// Runs a carving scan over a whole device or one partition and prints what it found, or writes a
// device's scan state to a file without carving. The add functions bind options to shared storage
// and return a handler that runs after parsing. The carve handler settles the type selection and
// output file before opening the device, so a usage mistake ends the command before a scan starts.
// Hits are collected in the opened device's carvedFiles, keyed by offset, and the listing reads
// them from there.
struct CarveArgs {
  std::string device;
  std::string part;
  std::vector<std::string> types;
  std::string saveInfo;
  bool extended = false;
};

// The selection from --types: "all" (the default) or type names, any case.
// The extended types' names count only with --extended.
int Selection(Cli& cli, const std::vector<std::string>& names, bool extended, CarvedTypeSelection* selection) {
  selection->fill(0);
  // Without --extended, ids from kFileTypeCount up are out of reach, both for "all" and for single
  // names.
  const uint32_t count = extended ? kCarvedTypeCount : kFileTypeCount;
  const auto all = [&] {
    for (uint32_t id = 0; id < count; ++id) (*selection)[id] = 1;
  };
  if (names.empty()) {
    all();
    return ExitDone;
  }
  for (const std::string& name : names) {
    std::string upper = name;
    // The cast to unsigned char matters: std::toupper is undefined for negative values, which a
    // plain char holds for non-ASCII bytes.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // No early return here, so the names after "all" are still checked: "all,xyz" fails if xyz is
    // unknown.
    if (upper == "ALL") {
      all();
      continue;
    }
    bool known = false;
    // The search covers the extended ids even when they are not allowed, so that such a name gets
    // the hint about --extended instead of being called unknown. Ids without a name are skipped
    // and can be selected only through "all".
    for (uint32_t id = 0; id < kCarvedTypeCount; ++id) {
      const char* typeName = CarvedTypeName(id);
      if (typeName == nullptr || upper != typeName) continue;
      if (id >= count) return cli.Fail(ExitUsage, "file type " + name + " is carved only with --extended");
      (*selection)[id] = 1;
      known = true;
    }
    if (!known) return cli.Fail(ExitUsage, "unknown file type for --types: " + name);
  }
  return ExitDone;
}

int RunCarve(Cli& cli, const CarveArgs& args) {
  CarvedTypeSelection selection{};
  if (int status = Selection(cli, args.types, args.extended, &selection); status != ExitDone) return status;
  if (int status = CheckOutputFile(cli, args.saveInfo, args.device); status != ExitDone) return status;
  OpenedDevice opened;
  if (int status = OpenDeviceArgument(cli, args.device, opened); status != ExitDone) return status;
  ScanContext context;
  context.device = opened.device;
  context.logWindow = &cli.log;
  if (!args.part.empty()) {
    if (int status = ResolvePartitionArgument(cli, *opened.device, args.part, &context.partition); status != ExitDone)
      return status;
  }
  // A copy, not a reference: the scan adds its hits to the same map, and the listing tells new
  // ones from old by offset. A hit at an offset already present is therefore not listed again.
  const auto before = opened.device->carvedFiles;
  ProgressBar bar(!cli.options.quiet && IsTerminal(StandardStream::Error));
  context.progressWindow = &bar;
  // Clears a request left from earlier, which would otherwise make this run end as cancelled.
  CancelRequested = 0;
  const CarveStatus status = CarveFileTypes(context, selection, args.extended);
  bar.Finish();
  if (status == CarveStatus::DeviceNotOpened)
    return cli.Fail(ExitFailed, "cannot open " + opened.device->displayName + " for carving");
  // END says where the file's size came from: its own structure, or (size
  // 0) the rule that runs it to the next hit.
  TextTable table({"OFFSET", "TYPE", "SIZE", "END"});
  size_t hits = 0;
  for (const auto& [offset, hit] : opened.device->carvedFiles) {
    if (before.count(offset)) continue;
    ++hits;
    const char* name = CarvedTypeName(hit.type);
    const std::string type = name != nullptr ? name : std::to_string(hit.type);
    if (cli.options.json)
      PrintJsonLine(Json{{"offset", offset}, {"type", type}, {"size", hit.size}});
    else
      table.Add({std::to_string(offset), type, std::to_string(hit.size), hit.size != 0 ? "structure" : "next hit"});
  }
  if (!cli.options.json) {
    if (hits == 0)
      std::printf("no files found\n");
    else
      table.Print();
  }
  // A cancelled scan still gets here, so its partial results are listed and saved before the
  // cancelled status is returned. If the save fails, that failure decides the exit status instead.
  if (!args.saveInfo.empty() && !WriteScanInfo(context, args.saveInfo, cli.options.force))
    return cli.Fail(ExitFailed, "cannot write the scan information file " + args.saveInfo);
  return status == CarveStatus::Cancelled || IsCancelRequested() ? ExitCancelled : ExitDone;
}

}  // namespace

// CLI11 writes the parsed values into these fields after this function has returned, so they live
// in a shared_ptr. The handler's copy keeps them alive, and with them the raw pointer to the
// device text in the returned Command.
Command AddCarveCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("carve", "find files by their content signatures; lists the hits");
  auto args = std::make_shared<CarveArgs>();
  sub->add_option("DEVICE", args->device, "image file, block device, disk:N or raid")->required();
  sub->add_option("PART", args->part, "carve only this partition's range (name or #N)");
  sub->add_option("--types", args->types, "all (default) or type names: JPG,PNG,PDF,ZIP ...")->delimiter(',');
  sub->add_flag("--extended", args->extended,
                "also the types beyond the signature table (MP3,FLAC,OGG,MKV,WEBM,7Z,GZ,SQLITE,EXE,M4A,HEIC,"
                "CR2,NEF,DNG,ARW,ODF) and the table's types found by their structure");
  sub->add_option("--save-info", args->saveInfo, "write the scan information file FILE afterwards");
  return {sub, [&cli, args] { return RunCarve(cli, *args); }, &args->device};
}

Command AddSaveScanInfoCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("save-scan-info", "write the device's scan state to a scan information file");
  auto device = std::make_shared<std::string>();
  auto file = std::make_shared<std::string>();
  sub->add_option("DEVICE", *device, "image file, block device, disk:N or raid")->required();
  sub->add_option("FILE", *file, "the scan information file to write")->required();
  return {sub,
          [&cli, device, file] {
            if (int status = CheckOutputFile(cli, *file, *device); status != ExitDone) return status;
            OpenedDevice opened;
            if (int status = OpenDeviceArgument(cli, *device, opened); status != ExitDone) return status;
            ScanContext context;
            context.device = opened.device;
            context.logWindow = &cli.log;
            if (!WriteScanInfo(context, *file, cli.options.force))
              return cli.Fail(ExitFailed, "cannot write the scan information file " + *file);
            // The lambda declares no return type, so its returns must agree; the cast matches the
            // int status returned above.
            return static_cast<int>(ExitDone);
          },
          device.get()};
}

}  // namespace tessaly::cli

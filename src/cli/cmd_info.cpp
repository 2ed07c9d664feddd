// `tessaly info DEVICE [PART]`: the properties list of the device or partition.
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/commands.h"
#include "engine/fs/mount.h"
#include "cli/device_argument.h"
#include "cli/output.h"
#include "cli/partition_argument.h"
#include "engine/device/properties.h"

namespace tessaly::cli {
namespace {

// Prints the properties of a device, or of one partition when PART is given. Both cases fill the
// same list, so the output code below does not depend on which was chosen.
struct InfoArgs {
  std::string device;
  std::string part;
};

int RunInfo(Cli& cli, const InfoArgs& args) {
  OpenedDevice opened;
  if (int status = OpenDeviceArgument(cli, args.device, opened); status != ExitDone) return status;
  PropertyList list;
  if (args.part.empty()) {
    list = DevicePropertyList(*opened.device);
  } else {
    PartitionInfo* p = nullptr;
    if (int status = ResolvePartitionArgument(cli, *opened.device, args.part, &p); status != ExitDone) return status;
    // The MFT record count is worked out from the device and the partition together and passed in,
    // since the list function is given only the partition.
    list = PartitionPropertyList(*p, MftRecordCountOf(*opened.device, *p));
  }
  if (cli.options.json) {
    // JSON rows also carry the property's key beside its label; the text table shows only label
    // and value.
    for (const Property& row : list) PrintJsonLine(Json{{"key", row.key}, {"label", row.name}, {"value", row.value}});
  } else {
    TextTable table;
    for (const Property& row : list) table.Add({row.name, row.value});
    table.Print();
  }
  return ExitDone;
}

}  // namespace

Command AddInfoCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("info", "the properties list of the device or of the partition");
  // The handler's copy keeps the fields alive until parsing fills them and the command runs.
  auto args = std::make_shared<InfoArgs>();
  sub->add_option("DEVICE", args->device, "image file, block device, disk:N or raid")->required();
  sub->add_option("PART", args->part, "partition name or #N");
  return {sub, [&cli, args] { return RunInfo(cli, *args); }, &args->device};
}

}  // namespace tessaly::cli

// `tessaly partitions DEVICE`: the device's partition list.
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/commands.h"
#include "cli/device_argument.h"
#include "cli/output.h"

namespace tessaly::cli {

// Registers the subcommand and, when its callback runs, opens the device and prints the partitions
// its list then holds, as one JSON line each with a zero-based index or as a single table.
Command AddPartitionsCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("partitions", "the device's partition list");
  // CLI11 stores a reference to this string and fills it during parsing, after this function has
  // returned, so the callback shares ownership.
  auto device = std::make_shared<std::string>();
  sub->add_option("DEVICE", *device, "image file, block device, disk:N or raid")->required();
  return {sub,
          [&cli, device] {
            OpenedDevice opened;
            if (int status = OpenDeviceArgument(cli, *device, opened); status != ExitDone) return status;
            if (cli.options.json) {
              size_t i = 0;
              for (const PartitionInfo& p : opened.device->partitions) PrintJsonLine(PartitionJson(p, i++));
            } else {
              PrintPartitionTable(*opened.device);
            }
            return static_cast<int>(ExitDone);
          },
          device.get()};
}

}  // namespace tessaly::cli

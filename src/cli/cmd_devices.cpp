// `tessaly devices`: the physical disks with identity, size, geometry and partitions.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commands.h"
#include "cli/output.h"
#include "engine/device/enumerate.h"
#include "engine/text/display_text.h"
#include "engine/text/size_text.h"

namespace tessaly::cli {

Command AddDevicesCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("devices", "physical disks with identity, size, geometry and partitions");
  return {sub, [&cli] {
            DeviceList devices;
            EnumerationReport report;
            EnumerateDevices(devices, {}, &report);
            if (report.disksNotOpened > 0) {
              // Disks that could not be opened are missing from the list: say so once,
              // with the hint about rights only when rights were the reason.
              const std::string& reason = report.notOpenedReason;
              cli.Fail(ExitDone, std::to_string(report.disksNotOpened) + " of " + std::to_string(report.disksSeen) +
                                     " disks could not be opened: " + (reason.empty() ? "unknown reason" : reason) +
                                     (reason == "Permission denied" ? " (raw disks need root)" : ""));
            }
            if (cli.options.json) {
              for (const DeviceInfo& d : devices) PrintJsonLine(DeviceJson(d));
              return ExitDone;
            }
            if (devices.empty() && report.disksSeen == 0) std::printf("no disks found\n");
            for (const DeviceInfo& d : devices) {
              std::printf("disk:%d  %s  %s  %s  serial %s  %u/%u/%u C/H/S  %d-byte sectors\n", d.diskNumber,
                          DisplayText(d.path).c_str(), DisplayText(d.displayName).c_str(), SizeText(d.sizeBytes).c_str(),
                          d.serialNumber.empty() ? "-" : DisplayText(d.serialNumber).c_str(), d.cylinders, d.tracksPerCylinder,
                          d.sectorsPerTrack, d.sectorSize);
              if (!d.partitions.empty()) PrintPartitionTable(d, "    ");
            }
            return ExitDone;
          }};
}

}  // namespace tessaly::cli

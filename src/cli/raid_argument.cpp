#include "cli/raid_argument.h"

#include "engine/device/raid_form.h"

namespace tessaly::cli {

int OpenRaidArgument(Cli& cli, OpenedDevice& out) {
  const GlobalOptions& o = cli.options;
  if (o.raidLayout.empty() || o.raidMembers.empty())
    return cli.Fail(ExitUsage, "the device raid needs --raid-layout FILE and a --raid-member for every column");
  RaidForm form;
  std::string why;
  if (!LoadRaidLayout(o.raidLayout, &form.parameters, &form.matrix, &why))
    return cli.Fail(ExitFailed, "cannot load the RAID layout " + o.raidLayout + ": " + why);
  if (o.raidMembers.size() != static_cast<size_t>(form.matrix.columns))
    return cli.Fail(ExitUsage, "the RAID layout " + o.raidLayout + " has " + std::to_string(form.matrix.columns) +
                                   " members, " + std::to_string(o.raidMembers.size()) + " --raid-member given");

  for (const std::string& path : o.raidMembers) {
    RaidMemberRow row;
    row.deviceName = path;
    if (path == "missing") {
      row.missing = true;
      row.size = "0";
      form.members.push_back(row);
      continue;
    }
    // The member's size as the device readers see it (a file's length, a
    // block device's size).
    DeviceInfo member;
    member.kind = ImageFile;
    member.path = path;
    DeviceHandle h{&member};
    uint64_t size = 0;
    if (!OpenDevice(h, AccessRead, &why)) return cli.Fail(ExitFailed, "cannot open RAID member " + path + ": " + why);
    if (!DeviceSize(h, &size)) return cli.Fail(ExitFailed, "cannot tell the size of RAID member " + path);
    row.path = path;
    row.size = std::to_string(size);
    form.members.push_back(row);
  }

  out.devices.emplace_back();
  DeviceInfo& device = out.devices.back();
  device.kind = VirtualRaid;
  device.displayName = "Virtual Raid 1";
  device.sectorSize = 512;
  // A layout that cannot be built is explained by the engine's own line.
  if (!BuildRaidRows(device, form, &cli.log)) return ExitFailed;
  DeviceHandle h{&device};
  if (!OpenDevice(h, AccessRead, &why)) return cli.Fail(ExitFailed, "cannot open the virtual RAID: " + why);
  CloseDevice(h);
  // The same steps as the form's submit, now that the layout is known to open.
  if (!SubmitRaid(&device, form, &cli.log)) return ExitFailed;
  out.device = &device;
  return ExitDone;
}

}  // namespace tessaly::cli

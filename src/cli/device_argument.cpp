#include "cli/device_argument.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "cli/raid_argument.h"
#include "engine/device/enumerate.h"
#include "engine/device/region.h"
#include "engine/output/output_target.h"
#include "engine/scan/scan_jobs.h"

namespace tessaly::cli {
namespace {

namespace fs = std::filesystem;

int OpenPhysicalDisk(Cli& cli, const std::string& text, OpenedDevice& out) {
  int number = -1;
  const char* first = text.data() + 5;
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, number);
  if (ec != std::errc() || end != last || first == last || number < 0)
    return cli.Fail(ExitUsage, "bad disk number: " + text);
  EnumerationReport report;
  EnumerateDevices(out.devices, {}, &report);
  for (DeviceInfo& d : out.devices) {
    if (d.kind == PhysicalDisk && d.diskNumber == number) {
      out.device = &d;
      return ExitDone;
    }
  }
  std::string why = text + " not found";
  if (report.disksNotOpened > 0)
    why += " (" + std::to_string(report.disksNotOpened) + " disks could not be opened: " + report.notOpenedReason + ")";
  return cli.Fail(ExitFailed, why);
}

// A block device that enumeration lists is that disk (identity, geometry,
// mount-point names); any other one (a loop device ...) is read as a disk too.
int OpenBlockDevice(Cli& cli, const std::string& path, OpenedDevice& out) {
  std::error_code ec;
  fs::path wanted = fs::canonical(path, ec);
  if (!ec) {
    DeviceList disks;
    EnumerateDevices(disks);
    for (auto it = disks.begin(); it != disks.end(); ++it) {
      std::error_code ec2;
      if (it->kind == PhysicalDisk && fs::canonical(it->path, ec2) == wanted && !ec2) {
        out.devices.splice(out.devices.end(), disks, it);
        out.device = &out.devices.back();
        return ExitDone;
      }
    }
  }
  std::string why;
  if (!OpenImageFile(path, out.devices, &why)) return cli.Fail(ExitFailed, "cannot open " + path + ": " + why);
  out.device = &out.devices.back();
  // A container image kept on a block device stays an image of its format.
  if (out.device->container.format != ContainerFlat) return ExitDone;
  out.device->kind = PhysicalDisk;
  out.device->serialNumber.clear();  // a disk's label is its serial number
  return ExitDone;
}

// --scan-info: the file's hits and partitions join the device, then the
// assembly turns the hits into partitions.
int LoadScanInfoOption(Cli& cli, OpenedDevice& out) {
  if (cli.options.scanInfo.empty()) return ExitDone;
  ScanContext context;
  context.device = out.device;
  context.logWindow = &cli.log;
  switch (LoadScanInfo(context, cli.options.scanInfo)) {
    case ScanInfoLoad::Complete: return ExitDone;
    case ScanInfoLoad::Incomplete: return ExitDone;  // what came before the break is kept; the log said where
    case ScanInfoLoad::BadHeader:
      return cli.Fail(ExitFailed, "cannot load " + cli.options.scanInfo + ": not a scan information file");
    case ScanInfoLoad::NotOpened:
      break;
  }
  return cli.Fail(ExitFailed, "cannot open the scan information file " + cli.options.scanInfo);
}

int OpenDeviceOnly(Cli& cli, const std::string& text, OpenedDevice& out);

// "START:SIZE" in bytes.
bool ParseRegion(const std::string& text, uint64_t* start, uint64_t* size) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  auto number = [](const char* first, const char* last, uint64_t* v) {
    auto [end, ec] = std::from_chars(first, last, *v);
    return first != last && ec == std::errc() && end == last;
  };
  return number(text.data(), text.data() + colon, start) &&
         number(text.data() + colon + 1, text.data() + text.size(), size);
}

// --region: each region is made on the device in the order given.
int CreateRegionOptions(Cli& cli, OpenedDevice& out) {
  DeviceInfo& device = *out.device;
  for (const std::string& text : cli.options.regions) {
    uint64_t start = 0, size = 0;
    if (!ParseRegion(text, &start, &size))
      return cli.Fail(ExitUsage, "bad --region " + text + " (START:SIZE in bytes)");
    if (!RegionParametersValid(start, size, device.sizeBytes))
      return cli.Fail(ExitUsage, std::string(kRegionParameterError) + " --region " + text +
                                     ": the size must be above 0 and the region must end before the device's last byte (" +
                                     std::to_string(device.sizeBytes) + " bytes)");
    if (!CreateRegion(device, start, size, &cli.log)) {
      Log(&cli.log, "error", "Create Region: " + device.displayName + " failed", LogError);
      return ExitFailed;
    }
  }
  return ExitDone;
}

}  // namespace

int OpenDeviceArgument(Cli& cli, const std::string& text, OpenedDevice& out) {
  if (int status = OpenDeviceOnly(cli, text, out); status != ExitDone) return status;
  if (int status = CreateRegionOptions(cli, out); status != ExitDone) return status;
  return LoadScanInfoOption(cli, out);
}

std::vector<std::string> DeviceArgumentSources(const Cli& cli, const std::string& text) {
  // The files the options name are read by the command as well: the RAID
  // layout and members, the scan information loaded into the device.
  std::vector<std::string> sources;
  auto add = [&sources](const std::string& path) {
    if (!path.empty() && std::find(sources.begin(), sources.end(), path) == sources.end()) sources.push_back(path);
  };
  const GlobalOptions& o = cli.options;
  add(o.raidLayout);
  add(o.scanInfo);
  for (const std::string& m : o.raidMembers)
    if (m != "missing") add(m);
  if (text.empty() || text == "raid") return sources;
  if (text.rfind("disk:", 0) == 0) {
    int number = -1;
    const char* first = text.data() + 5;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, number);
    if (ec == std::errc() && end == last) {
      DeviceList disks;
      EnumerateDevices(disks);
      for (const DeviceInfo& d : disks)
        if (d.kind == PhysicalDisk && d.diskNumber == number)
          for (const std::string& path : SourcePaths(d)) add(path);
    }
    // An unknown disk is refused when the command opens it.
    return sources;
  }
  // A container image is read from more files than the one named (segments,
  // extents, parents); they are told by its bytes and the names beside it,
  // also when it would not open.
  for (const std::string& path : ImageFileSources(text)) add(path);
  return sources;
}

namespace {

int OpenDeviceOnly(Cli& cli, const std::string& text, OpenedDevice& out) {
  if (text == "raid") return OpenRaidArgument(cli, out);
  if (text.rfind("disk:", 0) == 0) return OpenPhysicalDisk(cli, text, out);

  // Look before opening: opening a FIFO would wait for a writer.
  std::error_code ec;
  fs::file_status status = fs::status(text, ec);
  if (ec || !fs::exists(status))
    return cli.Fail(ExitFailed, "cannot open " + text + ": " + (ec ? ec.message() : "No such file or directory"));
  if (fs::is_directory(status)) return cli.Fail(ExitFailed, "cannot open " + text + ": it is a directory");
  if (fs::is_block_file(status)) return OpenBlockDevice(cli, text, out);
  if (!fs::is_regular_file(status))
    return cli.Fail(ExitFailed, "cannot open " + text + ": not a disk image or block device");

  std::string why;
  if (!OpenImageFile(text, out.devices, &why))
    return cli.Fail(ExitFailed, "cannot open " + text + ": " + (why.empty() ? "open failed" : why));
  out.device = &out.devices.back();
  return ExitDone;
}

}  // namespace
}  // namespace tessaly::cli

// The DEVICE argument: a disk-image file, a block device path, "disk:N" for
// physical disk N as `tessaly devices` lists it, or "raid".
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"
#include "engine/device/device_info.h"

namespace tessaly::cli {

struct OpenedDevice {
  DeviceList devices;  // owns the device record
  DeviceInfo* device = nullptr;
};

// Builds the device record (tables parsed, file systems recognised). Returns
// ExitDone, or the exit status after printing why it failed.
int OpenDeviceArgument(Cli& cli, const std::string& text, OpenedDevice& out);

// The paths whose bytes the DEVICE argument reads (the image or block
// device, physical disk N's device, the RAID members), for refusing outputs
// that lie on them; empty for an empty argument.
std::vector<std::string> DeviceArgumentSources(const Cli& cli, const std::string& text);

}  // namespace tessaly::cli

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

// The paths whose bytes the command reads, for refusing outputs that lie on
// them: those of the DEVICE argument (the image or block device with every
// file of a container image, physical disk N's device, the RAID members) and
// the files the options name (--raid-layout, --raid-member, --scan-info).
std::vector<std::string> DeviceArgumentSources(const Cli& cli, const std::string& text);

}  // namespace tessaly::cli

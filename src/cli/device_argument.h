// The DEVICE argument: a disk-image file, a block device path, "disk:N" for
// physical disk N as `tessaly devices` lists it, or "raid".
#pragma once

#include <string>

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

}  // namespace tessaly::cli

// Filling the DeviceList: physical disks at start-up, image files on request.
#pragma once

#include <string>

#include "engine/device/device_info.h"

namespace tessaly {

// Where enumeration looks; tests point these at a fake tree whose device
// nodes are image files.
struct EnumerationRoots {
  std::string sysBlock = "/sys/block";
  std::string sysClassBlock = "/sys/class/block";
  std::string dev = "/dev";
  std::string mountInfo = "/proc/self/mountinfo";
};

struct EnumerationReport {
  int disksSeen = 0;
  int disksNotOpened = 0;       // could not be opened (skipped silently in the list)
  std::string notOpenedReason;  // e.g. "Permission denied"
};

void EnumerateDevices(DeviceList& devices, const EnumerationRoots& roots = {},
                      EnumerationReport* report = nullptr);

// Appends one ImageFile device; false when the file cannot be opened.
bool OpenImageFile(const std::string& path, DeviceList& devices, std::string* why = nullptr);

}  // namespace tessaly

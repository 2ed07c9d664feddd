// Filling the DeviceList: physical disks at start-up, image files on request.
#pragma once

#include <string>

#include "engine/device/device_info.h"
#include "platform/platform_disks.h"

namespace tessaly {

// Where enumeration looks for the machine's disks (the platform's places);
// tests point these at a fake tree whose device nodes are image files.
using EnumerationRoots = platform::DiskRoots;

struct EnumerationReport {
  int disksSeen = 0;
  int disksNotOpened = 0;       // could not be opened (skipped silently in the list)
  std::string notOpenedReason;  // e.g. "Permission denied"
};

void EnumerateDevices(DeviceList& devices, const EnumerationRoots& roots = {},
                      EnumerationReport* report = nullptr);

// Appends one ImageFile device; false when the file cannot be opened.
bool OpenImageFile(const std::string& path, DeviceList& devices, std::string* why = nullptr);

// The container format of the image file `path` by its content (its head and
// tail only; nothing else is read), ContainerFlat when it holds none or
// cannot be opened.
uint8_t ImageFileContainerFormat(const std::string& path);

}  // namespace tessaly

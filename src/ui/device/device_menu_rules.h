// Which entries of the device tree's context menu are enabled for a row,
// decided from the facts the engine gives about the row's records.
#pragma once

#include <map>

namespace tessaly::ui {

struct DeviceRowFacts {
  bool partitionRow = false;        // a child row (partition, region or scan result)
  bool region = false;              // a partition row that is a region
  bool removable = false;           // a device row of an image file or a virtual RAID
  bool virtualRaid = false;         // a device row of a virtual RAID
  bool hasFoundPartitions = false;  // device has a partition with a non-zero origin
};

// Every id of the menu mapped to enabled (true) or disabled (false).
std::map<int, bool> DeviceMenuEnabling(const DeviceRowFacts& row);

}  // namespace tessaly::ui

// Which entries of the device tree's context menu are enabled for a row.
#pragma once

#include <QString>

#include <map>

namespace tessaly::ui {

struct DeviceRowFacts {
  bool partitionRow = false;  // a child row (partition, region or scan result)
  QString column0;            // row text
  QString column1;            // serial number / label
  bool hasFoundPartitions = false;  // device has a partition with a non-zero origin
};

// Every id of the menu mapped to enabled (true) or disabled (false).
std::map<int, bool> DeviceMenuEnabling(const DeviceRowFacts& row);

}  // namespace tessaly::ui

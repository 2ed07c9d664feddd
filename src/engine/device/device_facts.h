// What a front end may ask about a device or a partition record to decide
// its menus and enabling rules, so no front end reads them off display texts.
#pragma once

#include "engine/device/device_info.h"

namespace tessaly {

struct DeviceFacts {
  uint8_t kind = PhysicalDisk;        // DeviceKind
  uint8_t container = ContainerFlat;  // ContainerFormat of an image file
  bool virtualRaid = false;
  // An image file or a virtual RAID: the operator added it and may remove it;
  // a physical disk stays as long as the machine has it.
  bool removable = false;
  // At least one partition was found by a scan (origin code not 0).
  bool hasFoundPartitions = false;
};

struct PartitionFacts {
  uint8_t origin = OriginTable;  // PartitionOrigin
  bool foundByScan = false;      // rebuilt by a scan rather than read from a table
  bool region = false;           // declared by the operator (CreateRegion)
};

// hasFoundPartitions walks the device's partitions; a caller that cannot rule
// out a worker appending to them meanwhile passes walkPartitions false (and
// gets false there).
DeviceFacts FactsOf(const DeviceInfo& device, bool walkPartitions = true);
PartitionFacts FactsOf(const PartitionInfo& partition);

}  // namespace tessaly

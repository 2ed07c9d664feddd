// The properties lists of the device tree: what the properties pane (and the
// command line's `info`) shows for a device row and for a partition row.
#pragma once

#include <string>
#include <vector>

#include "engine/device/device_info.h"

namespace tessaly {

// One row of a properties list: the label the pane shows and its value
// (UTF-8), and a stable ASCII key that scripts can rely on.
struct Property {
  std::string name;
  std::string value;
  std::string key;
};
using PropertyList = std::vector<Property>;

PropertyList DevicePropertyList(const DeviceInfo& device);

// `mftRecordCount` is the number of MFT records of an NTFS partition when the
// caller knows it (see CountMftRecords), 0 otherwise.
PropertyList PartitionPropertyList(const PartitionInfo& partition, uint32_t mftRecordCount = 0);

// Number of records of an NTFS partition's MFT: the size of $MFT's own data
// (record 0) divided by the record size. 0 when the record cannot be read or
// does not check out. `h` must be open on the partition's device.
uint32_t CountMftRecords(DeviceHandle& h, const PartitionInfo& partition);

}  // namespace tessaly

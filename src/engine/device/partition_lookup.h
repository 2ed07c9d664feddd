// Finding a partition of a device by the text an operator gives: its name
// ("Partition0", "Region1 On ...", a mount point) or "#N", its 0-based index.
#pragma once

#include <string>
#include <vector>

#include "engine/device/device_info.h"

namespace tessaly {

enum class PartitionLookupStatus { Found, NotFound, Ambiguous, BadIndex };

struct PartitionLookup {
  PartitionLookupStatus status = PartitionLookupStatus::NotFound;
  PartitionInfo* partition = nullptr;  // set when Found
  size_t index = 0;                    // its index when Found
  std::vector<size_t> matches;         // every index whose name matched
};

PartitionLookup FindPartition(DeviceInfo& device, const std::string& text);

}  // namespace tessaly

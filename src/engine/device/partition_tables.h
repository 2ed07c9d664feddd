// Partition-table walk: MBR with extended chains, GPT, UnixWare slices,
// Apple partition map; LVM2 and Sun labels yield nothing; otherwise the
// whole device is examined as one volume.
#pragma once

#include "engine/device/device_info.h"

namespace tessaly {
void ParsePartitionTables(DeviceHandle& h, DeviceInfo& device);
}  // namespace tessaly

// Turning the hits of a device's deep scan into partitions: every candidate
// needs two pieces of evidence that agree (a boot sector and the structure it
// points to, an MFT and its mirror, two index blocks, two directories).
#pragma once

#include "engine/device/device_info.h"
#include "engine/scan/scan_result.h"

namespace tessaly {

// Runs the NTFS pass and then the FAT pass over the device's ScanResult and
// appends what they rebuild to its partitions (origins 1, 2 and 4), logging
// "扫描分区: %s %s" for each. `handle` must be open on the device; the device
// is context.device, or handle.device when the context names none.
void AssembleScanResult(DeviceHandle& handle, ScanContext& context);

// The duplicate test of NTFS candidates: false when the device already lists
// a scan-made partition (origin not 0) with the same start, record size,
// file system and cluster size. Such a partition, unless it came from a boot
// sector, has its size raised to the candidate's when that is larger.
bool IsNewScanPartition(DeviceInfo& device, const PartitionInfo& candidate);

}  // namespace tessaly

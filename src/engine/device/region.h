// Regions: a byte range of a device that the operator declares a volume.
// It is recognised like a partition and joins the device's partitions.
#pragma once

#include <cstdint>

#include "engine/device/device_info.h"
#include "engine/task/task_state.h"

namespace tessaly {

// The unit lists of the region dialog, by index.
// The texts that name a region.
constexpr const char* kRegionNamePrefix = "Region";
constexpr const char* kRegionLabel = "Region";

enum RegionUnit : int { RegionBytes = 0, RegionKB, RegionMB, RegionGB, RegionTB, RegionSectors };
extern const char* const kRegionUnitNames[6];  // "Bytes", "KB", "MB", "GB", "TB", "Sectors"

// A value in a unit as bytes: TB takes the value's low 32 bits, Sectors the
// device's sector size. False when the bytes do not fit in 64 bits or the
// unit is unknown.
bool RegionUnitBytes(uint64_t value, int unit, uint32_t sectorSize, uint64_t* bytes);

// The dialog's rule: a size above 0 and an end before the device's last
// byte (start + size < device size). Otherwise "parameter error!".
bool RegionParametersValid(uint64_t start, uint64_t size, uint64_t deviceSize);
constexpr const char* kRegionParameterError = "parameter error!";

// Opens the device, reads 2050 sectors at `start`, recognises the file
// system and appends the region "Region%d On %s" (always, "Unknown" when
// nothing matches). False (logged "打开/创建设备失败:%s") when the device
// cannot be opened; a failed read is logged and the region is still made.
bool CreateRegion(DeviceInfo& device, uint64_t start, uint64_t size, MessageSink* log);

// A record CreateRegion made: a table-origin entry with its name
// ("Region%d On %s") and label ("Region"), the texts CreateRegion writes.
bool IsRegion(const PartitionInfo& partition);

}  // namespace tessaly

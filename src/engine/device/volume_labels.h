// The volume label of each file system that keeps it outside the structures
// its recogniser reads; empty when a read fails or a field is impossible.
#pragma once

#include <cstdint>
#include <string>

#include "engine/device/device_info.h"

namespace tessaly {

std::string NtfsVolumeLabel(DeviceHandle& h, uint64_t startOffset);
std::string Fat32VolumeLabel(DeviceHandle& h, uint64_t startOffset);
std::string Fat16VolumeLabel(DeviceHandle& h, uint64_t startOffset);
std::string ExfatVolumeLabel(DeviceHandle& h, uint64_t startOffset);
std::string ExtVolumeLabel(DeviceHandle& h, uint64_t startOffset);

}  // namespace tessaly

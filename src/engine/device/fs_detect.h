// File-system recognition of one volume.
#pragma once

#include <cstdint>
#include <string>

#include "engine/device/device_info.h"

namespace tessaly {

// Reads the volume's first 2050 sectors, recognises its file system, fills
// the geometry fields and appends a PartitionInfo named "Partition<counter>".
// Sector numbers are in units of device.sectorSize.
void DetectFileSystem(DeviceHandle& h, DeviceInfo& device, uint64_t startSector, uint64_t sectorCount,
                      int& counter);

// Label of an NTFS, FAT32, FAT16, EXFAT or Ext2/3/4 volume; empty when a read fails.
std::string ReadVolumeLabel(DeviceHandle& h, uint64_t startOffset, const std::string& fsName);

}  // namespace tessaly

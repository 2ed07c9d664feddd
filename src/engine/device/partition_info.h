// One partition, region or rebuilt volume of a device.
#pragma once

#include <cstdint>
#include <string>

namespace tessaly {

// Origin codes of a PartitionInfo.
enum PartitionOrigin : uint8_t {
  OriginTable = 0,         // partition table or region
  OriginBootSector = 1,    // rebuilt from a boot sector
  OriginNoBootSector = 2,  // rebuilt without one
  OriginFatDirs = 4,       // FAT32 rebuilt from directories
  OriginQuickScan = 8,
  OriginCarving = 16,
};

constexpr uint64_t kTableOffsetUnset = ~uint64_t{0};

// Fields in the order the partition listings print them. Texts are UTF-8. The file-system kind is
// its display text in `fsName`, one of the names of a row of the file-system
// table (engine/fs/fs_table.h), which is the only place that compares it.
struct PartitionInfo {
  std::string devicePath;
  std::string name;
  std::string label;
  std::string fsName;
  uint8_t spareByte = 0;
  uint8_t origin = 0;
  uint32_t recordSize = 0;
  uint32_t clusterSize = 0;
  uint32_t auxValue = 0;
  uint32_t bytesPerSector = 0;
  uint32_t rootLocation = 0;
  uint64_t clusterBase = 0;
  uint64_t startOffset = 0;
  uint64_t sizeBytes = 0;
  uint64_t firstTableOffset = kTableOffsetUnset;
  uint64_t secondTableOffset = kTableOffsetUnset;
  // Loaded from a scan information file: written back by the next save even
  // with origin 0, which otherwise marks the device's own table partitions.
  bool fromScanInfo = false;
};

}  // namespace tessaly

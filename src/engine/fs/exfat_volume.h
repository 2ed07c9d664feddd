// Internal to the exFAT reader: the volume geometry taken from the partition
// record, the FAT window, and bounded reads of cluster data.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/device/device_log.h"
#include "engine/fs/file_tree.h"
#include "engine/util/limits.h"

namespace tessaly::exfat {

// exFAT limits a directory to 256 MiB; no directory read goes beyond it.
constexpr uint64_t kMaxDirectoryBytes = limits::kExfatDirectoryBytes;
// Cluster sizes exFAT allows: 512 bytes to 32 MiB.
constexpr uint64_t kMinClusterSize = 512;
constexpr uint64_t kMaxClusterSize = uint64_t{32} << 20;
constexpr uint32_t kFatWindowBytes = 2u << 20;
constexpr uint32_t kReadPieceBytes = 2u << 20;

struct Geometry {
  bool valid = false;
  uint64_t clusterSize = 0;
  uint64_t clusterBase = 0;    // absolute offset of the virtual cluster 0
  uint64_t fatOffset = 0;      // absolute offset of the first FAT
  uint64_t fatBytes = 0;
  uint32_t fatEntryCount = 0;  // FAT size / 4
  uint64_t partitionEnd = 0;   // absolute end of the partition; every read stays below it
  uint32_t rootCluster = 0;
  uint8_t origin = 0;

  // Absolute offset of cluster `c`, or false when the whole cluster does not
  // lie inside the partition.
  bool ClusterOffset(uint32_t c, uint64_t* offset) const;
};

// Geometry of the context's partition; valid only when the cluster size is
// one exFAT allows and the partition has an end.
Geometry ReadGeometry(const MountContext& context);

// True for origins whose FAT may be followed (0, 1, 2 and 8).
bool ChainsAllowed(uint8_t origin);

// The FAT entry of cluster `c` through the context's 2 MiB window.
uint32_t FatEntry(MountContext& context, DeviceHandle& h, const Geometry& g, uint32_t c);

// Reads `length` bytes at absolute `offset` into `out` in 2 MiB pieces; a
// failed piece is logged and stays zero. `out` must be zero-filled.
void ReadSpan(MountContext& context, DeviceHandle& h, uint8_t* out, uint64_t length, uint64_t offset);


}  // namespace tessaly::exfat

// Shared state and helpers of the partition-table walk. Internal to the
// partition_tables*.cpp files.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/util/bytes.h"

namespace tessaly::tables {

// One walk over one device: the handle, the record that receives the
// partitions, the sector size in force and the per-device partition counter.
struct TableWalk {
  DeviceHandle& h;
  DeviceInfo& device;
  uint32_t sectorSize;
  int counter = 0;
  std::set<uint64_t> visitedChainSectors;  // extended-chain sectors already read
};

// Reads `length` bytes at absolute `offset` into a zero-filled buffer. The
// buffer keeps its full length even after a short read; an empty vector
// means the read failed.
std::vector<uint8_t> ReadBytes(TableWalk& walk, uint64_t offset, uint32_t length);

// sector * sectorSize, false when it does not fit in 64 bits.
inline bool SectorToOffset(uint64_t sector, uint32_t sectorSize, uint64_t* offset) {
  return CheckedMul(sector, sectorSize, offset);
}

// True when a volume of `count` sectors at `start` can be addressed in bytes
// without overflow (start, size and end all fit in 64 bits).
bool VolumeFits(uint64_t start, uint64_t count, uint32_t sectorSize);

// Hands one volume to file-system recognition, which appends it.
void AddVolume(TableWalk& walk, uint64_t startSector, uint64_t sectorCount);

void WalkMbr(TableWalk& walk, ByteView sector0);
// Acts on one table entry that is not an extended container.
void HandleEntry(TableWalk& walk, uint8_t type, uint64_t start, uint64_t count);
void ReadGpt(TableWalk& walk, uint64_t headerSector);
void ReadUnixWareSlices(TableWalk& walk, uint64_t start, uint64_t count);
void WalkAppleMap(TableWalk& walk, ByteView block0);

}  // namespace tessaly::tables

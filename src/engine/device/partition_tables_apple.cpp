// Apple partition map: a driver descriptor ("ER") in block 0 and one map
// entry ("PM") per block from block 1, all big-endian.
#include <string_view>

#include "engine/device/partition_tables_walk.h"

namespace tessaly::tables {
namespace {

// Real maps hold a few dozen entries; the cap bounds the work a corrupt
// entry count can cause.
constexpr uint64_t kMaxMapEntries = 1024;

bool IsHfsType(std::string_view type) {
  return type == "Apple_HFS" || type == "Apple_HFSX" || type == "Apple_HFS+";
}

}  // namespace

void WalkAppleMap(TableWalk& walk, ByteView block0) {
  uint32_t blockSize = block0.Be16(2);
  if (!IsSaneSectorSize(blockSize)) return;
  uint64_t realSize = walk.device.sizeBytes;  // 0 for a disk not yet sized
  walk.device.sectorSize = static_cast<int32_t>(blockSize);
  walk.device.sizeBytes = uint64_t{blockSize} * block0.Be32(4);
  walk.sectorSize = blockSize;
  walk.counter = static_cast<int>(walk.device.partitions.size());

  std::vector<uint8_t> first = ReadBytes(walk, blockSize, blockSize);
  if (first.empty()) return;
  ByteView entry1(first.data(), first.size());
  if (!entry1.Matches(0, "PM")) return;
  uint64_t entries = entry1.Be32(4);
  uint64_t mapStart = entry1.Be32(8);
  if (entries > kMaxMapEntries) entries = kMaxMapEntries;
  if (realSize != 0) {
    uint64_t blocksOnDevice = realSize / blockSize;
    uint64_t room = mapStart < blocksOnDevice ? blocksOnDevice - mapStart : 0;
    if (entries > room) entries = room;
  }

  for (uint64_t i = 0; i < entries; ++i) {
    std::vector<uint8_t> block = ReadBytes(walk, (mapStart + i) * blockSize, blockSize);
    if (block.empty()) return;
    ByteView entry(block.data(), block.size());
    if (!IsHfsType(entry.ZeroTerminated(48, 32))) continue;
    AddVolume(walk, entry.Be32(8), entry.Be32(12));
  }
}

}  // namespace tessaly::tables

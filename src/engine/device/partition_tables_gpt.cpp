// GUID partition table, reached through a protective MBR entry (type 0xEE).
#include "engine/device/partition_tables_walk.h"

namespace tessaly::tables {
namespace {

constexpr uint32_t kMaxEntries = 128;
constexpr uint32_t kMinEntrySize = 128;
// 128 entries of 512 bytes: more than any real table, little enough to read
// in one piece whatever the header claims.
constexpr uint64_t kMaxArrayBytes = 64 * 1024;

}  // namespace

void ReadGpt(TableWalk& walk, uint64_t headerSector) {
  uint64_t headerOffset = 0, arrayOffset = 0;
  if (!SectorToOffset(headerSector, walk.sectorSize, &headerOffset) ||
      !CheckedAdd(headerOffset, walk.sectorSize, &arrayOffset))
    return;
  std::vector<uint8_t> header = ReadBytes(walk, headerOffset, walk.sectorSize);
  if (header.empty()) return;
  ByteView hv(header.data(), header.size());
  uint32_t count = hv.U32(80);
  uint32_t entrySize = hv.U32(84);
  if (count > kMaxEntries || count == 0) return;
  // An entry size that is not a sane multiple of 8 marks a corrupt header;
  // so does an array that would need more than a real table's bytes.
  if (entrySize < kMinEntrySize || entrySize % 8 != 0) return;
  uint64_t arrayBytes = uint64_t{count} * entrySize;
  if (arrayBytes > kMaxArrayBytes) return;
  if (walk.device.sizeBytes != 0 && arrayOffset >= walk.device.sizeBytes) return;

  // The array is read from the sector after the header (the header's own
  // array-location field is not used), whole sectors at a time.
  uint64_t readBytes = (arrayBytes + walk.sectorSize - 1) / walk.sectorSize * walk.sectorSize;
  std::vector<uint8_t> array = ReadBytes(walk, arrayOffset, static_cast<uint32_t>(readBytes));
  if (array.empty()) return;
  ByteView av(array.data(), array.size());
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = size_t{i} * entrySize;
    uint64_t first = av.U64(at + 32);
    uint64_t last = av.U64(at + 40);
    if (last <= first || last - first == UINT64_MAX) continue;  // unused, or a one-sector stub
    AddVolume(walk, first, last - first + 1);
  }
}

}  // namespace tessaly::tables

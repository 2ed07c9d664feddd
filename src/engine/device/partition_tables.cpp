// Deciding a device's partition scheme from its first sectors and handing
// the walk to the scheme's reader.
#include "engine/device/device_log.h"
#include "engine/device/partition_tables.h"

#include "engine/device/fs_detect.h"
#include "engine/device/partition_tables_walk.h"

namespace tessaly {
namespace tables {

std::vector<uint8_t> ReadBytes(TableWalk& walk, uint64_t offset, uint32_t length) {
  std::vector<uint8_t> buffer(length, 0);
  if (length == 0 || ReadDeviceLogged(walk.h, nullptr, buffer.data(), length, offset) == 0) return {};
  return buffer;
}

bool VolumeFits(uint64_t start, uint64_t count, uint32_t sectorSize) {
  uint64_t startBytes = 0, sizeBytes = 0, end = 0;
  return SectorToOffset(start, sectorSize, &startBytes) && SectorToOffset(count, sectorSize, &sizeBytes) &&
         CheckedAdd(startBytes, sizeBytes, &end);
}

void AddVolume(TableWalk& walk, uint64_t startSector, uint64_t sectorCount) {
  // A volume whose byte range cannot be expressed is corrupt table data.
  if (!VolumeFits(startSector, sectorCount, walk.sectorSize)) return;
  DetectFileSystem(walk.h, walk.device, startSector, sectorCount, walk.counter);
}

}  // namespace tables

namespace {

// A volume boot sector starts with a jump. EB 48 90 and EB 63 90 are the
// jumps of common MBR boot loaders, so those sectors stay partition tables.
bool IsVolumeBootSector(ByteView sector) {
  uint8_t b0 = sector.U8(0), b1 = sector.U8(1), b2 = sector.U8(2);
  if (b0 == 0xEB && b2 == 0x90 && b1 != 0x48 && b1 != 0x63) return true;
  return b0 == 0xE9 && sector.U16(11) == 512;
}

}  // namespace

void ParsePartitionTables(DeviceHandle& h, DeviceInfo& device) {
  // Every record starts with 512-byte sectors; a record made without one gets it.
  if (device.sectorSize == 0) device.sectorSize = 512;
  if (!IsSaneSectorSize(static_cast<uint64_t>(device.sectorSize < 0 ? 0 : device.sectorSize))) return;
  tables::TableWalk walk{h, device, static_cast<uint32_t>(device.sectorSize), 0, {}};

  std::vector<uint8_t> head = tables::ReadBytes(walk, 0, 4 * walk.sectorSize);
  if (head.empty()) return;
  ByteView first(head.data(), head.size());

  if (first.U16(510) == 0xAA55 && !IsVolumeBootSector(first)) {
    device.partitionScheme = 0;
    tables::WalkMbr(walk, first);
    return;
  }
  if (first.Matches(walk.sectorSize, "LABELONE")) return;  // LVM2 physical volume
  if (first.Matches(0, "ER")) {
    device.partitionScheme = 1;
    tables::WalkAppleMap(walk, first);
    return;
  }
  if (first.Be16(508) == 0xDABE && first.Be32(188) == 0x600DDEEE) return;  // Sun disk label

  // No table: the device is one volume (a physical disk's size is not known
  // yet at this point, so only a recognised file system gets listed).
  tables::AddVolume(walk, 0, device.sizeBytes / walk.sectorSize);
}

}  // namespace tessaly

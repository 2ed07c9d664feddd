// UnixWare slice table inside an MBR partition of type 0x63.
#include <array>
#include <string>

#include "engine/device/partition_tables_walk.h"

namespace tessaly::tables {
namespace {

constexpr uint32_t kVtocMagic = 0xCA5E600D;
constexpr uint32_t kVtocSanity = 0x600DDEEE;
constexpr uint32_t kVxfsMagic = 0xA501FCF5;
constexpr int kSliceCount = 16;
constexpr size_t kSliceTable = 216;
constexpr size_t kSliceEntrySize = 12;

// Tag 1 gives "boot" and 15 "private"; a tag of 16 or more has no name and yields an empty label.
std::string SliceLabel(uint16_t tag) {
  static const std::array<const char*, 16> kLabels = {
      "",     "boot", "root", "swap",  "user",      "disk",   "sector", "other",
      "track", "stand", "var", "home", "dump", "alternate", "public", "private"};
  return tag < kLabels.size() ? kLabels[tag] : "";
}

// The name uses the counter before Append raises it, so each record must be appended before the
// next is made, or two would share a name.
PartitionInfo NewRecord(TableWalk& walk) {
  PartitionInfo p;
  p.devicePath = walk.device.path;
  p.name = "Partition" + std::to_string(walk.counter);
  return p;
}

void Append(TableWalk& walk, const PartitionInfo& p) {
  walk.device.partitions.push_back(p);
  ++walk.counter;
}

// A slice holding VxFS gets that file system's geometry from its super block
// at 1 KiB into the slice; every other slice stays "unix".
void ProbeVxfs(TableWalk& walk, PartitionInfo& slice) {
  // With 512-byte sectors this is 4096 bytes, enough for the highest field used, at 1412.
  std::vector<uint8_t> bytes = ReadBytes(walk, slice.startOffset, 8 * slice.bytesPerSector);
  if (bytes.empty()) return;
  ByteView v(bytes.data(), bytes.size());
  uint32_t blockSize = v.U32(1056);
  if (v.U32(1024) != kVxfsMagic || blockSize % 512 != 0 || v.U32(1028) == 0) return;
  slice.fsName = "VXFS";
  slice.sizeBytes = uint64_t{v.U32(1060)} * blockSize;
  slice.clusterSize = blockSize;
  slice.auxValue = static_cast<uint32_t>(uint64_t{blockSize} * v.U32(1400));
  slice.recordSize = v.U32(1412);
  uint64_t at = 0;
  // The block number counts from the slice's start, so startOffset is added to make it absolute;
  // on overflow the field keeps its earlier value.
  if (CheckedMul(v.U32(1392), blockSize, &at) && CheckedAdd(at, slice.startOffset, &at))
    slice.secondTableOffset = at;
}

}  // namespace

void ReadUnixWareSlices(TableWalk& walk, uint64_t start, uint64_t count) {
  uint64_t offset = 0;
  // The slice table lies 29 sectors into the partition: start 63 with 512-byte sectors reads at 92
  // * 512 = 47104.
  if (!SectorToOffset(start + 29, walk.sectorSize, &offset)) return;
  std::vector<uint8_t> bytes = ReadBytes(walk, offset, 2 * walk.sectorSize);
  if (bytes.empty()) return;
  ByteView vtoc(bytes.data(), bytes.size());
  uint32_t bytesPerSector = vtoc.U32(36);
  // The slice table's own sector size is disk data; an insane one makes the
  // table as untrustworthy as a missing magic.
  bool valid = vtoc.U32(4) == kVtocMagic && vtoc.U32(156) == kVtocSanity && IsSaneSectorSize(bytesPerSector);
  // Without a valid table the whole partition is listed as one "unix" record; VolumeFits must pass
  // first, since the products below are unchecked.
  if (!valid) {
    if (!VolumeFits(start, count, walk.sectorSize)) return;
    PartitionInfo whole = NewRecord(walk);
    whole.fsName = "unix";
    whole.startOffset = start * walk.sectorSize;
    whole.sizeBytes = count * walk.sectorSize;
    whole.bytesPerSector = walk.sectorSize;
    Append(walk, whole);
    return;
  }
  uint64_t sliceBase = vtoc.U32(40);
  for (int i = 0; i < kSliceCount; ++i) {
    size_t at = kSliceTable + kSliceEntrySize * static_cast<size_t>(i);
    uint16_t tag = vtoc.U16(at);
    // An empty slot takes no partition number, so names stay consecutive.
    if (tag == 0) continue;
    PartitionInfo slice = NewRecord(walk);
    slice.label = SliceLabel(tag);
    slice.fsName = "unix";
    slice.bytesPerSector = bytesPerSector;
    // Slice starts count from sliceBase, not from the partition's start: base 63 and slice start
    // 1000 give 1063 * 512 = 544256. The 64-bit base keeps the sum from wrapping at 32 bits.
    slice.startOffset = (sliceBase + vtoc.U32(at + 4)) * bytesPerSector;
    slice.sizeBytes = uint64_t{vtoc.U32(at + 8)} * bytesPerSector;
    // Probing comes before Append, which stores a copy; later changes to slice would be lost.
    ProbeVxfs(walk, slice);
    Append(walk, slice);
  }
}

}  // namespace tessaly::tables

// Recognisers of the boot-sector file systems: NTFS, FAT32, FAT16, FAT12, EXFAT.
#include <limits>

#include "engine/device/fs_recognisers.h"
#include "engine/fs/fs_table.h"

namespace tessaly {

namespace {

constexpr uint16_t kBootSignature = 0xAA55;

bool FitsU32(uint64_t v) { return v <= std::numeric_limits<uint32_t>::max(); }

}  // namespace

bool ExfatShiftsValid(uint8_t sectorShift, uint8_t clusterShift) {
  // A cluster of 2^25 bytes (32 MiB) is the largest exFAT allows.
  return sectorShift >= 9 && sectorShift <= 16 && clusterShift <= 25 - sectorShift;
}

uint32_t NtfsRecordBytes(uint8_t raw, uint32_t clusterSize) {
  const int8_t v = static_cast<int8_t>(raw);
  if (v < 0) return v >= -31 ? uint32_t{1} << -v : 0;
  const uint64_t bytes = uint64_t{clusterSize} * static_cast<uint64_t>(v);
  return FitsU32(bytes) ? static_cast<uint32_t>(bytes) : 0;
}

uint32_t NtfsClusterBytes(uint8_t raw, uint32_t bytesPerSector) {
  constexpr uint64_t kMaxNtfsCluster = uint64_t{2} << 20;
  const unsigned shift = 256u - raw;
  const uint64_t bytes = raw <= 0x80 ? uint64_t{raw} * bytesPerSector
                         : shift < 32  ? uint64_t{bytesPerSector} << shift
                                       : 0;
  return bytes <= kMaxNtfsCluster ? static_cast<uint32_t>(bytes) : 0;
}

bool RecogniseNtfs(ByteView b, PartitionInfo& p) {
  // The hidden-sectors field (u32 at 28) is not tested: a volume without a
  // partition table before it (a stick formatted whole, a volume imaged
  // alone) carries 0 there.
  if (b.U16(510) != kBootSignature || b.U16(11) != 512 || b.U8(16) != 0 || b.U16(17) != 0 || b.U16(22) != 0 ||
      !b.Matches(3, "NTFS"))
    return false;
  const uint32_t bytesPerSector = b.U16(11);
  const uint32_t clusterSize = NtfsClusterBytes(b.U8(13), bytesPerSector);
  // Zero sectors per cluster would leave every cluster address at the volume start.
  if (clusterSize == 0) return false;
  const uint32_t recordSize = NtfsRecordBytes(b.U8(64), clusterSize);
  const uint32_t indexSize = NtfsRecordBytes(b.U8(68), clusterSize);
  if (recordSize == 0 || indexSize == 0) return false;
  uint64_t sizeBytes, mft, mftMirror;
  if (!CheckedMul(b.U64(40), bytesPerSector, &sizeBytes) || !CheckedMul(b.U64(48), clusterSize, &mft) ||
      !CheckedAdd(mft, p.startOffset, &mft) || !CheckedMul(b.U64(56), clusterSize, &mftMirror) ||
      !CheckedAdd(mftMirror, p.startOffset, &mftMirror))
    return false;
  p.fsName = FileSystemName(FileSystemId::Ntfs);
  p.bytesPerSector = bytesPerSector;
  p.sizeBytes = sizeBytes;
  p.clusterSize = clusterSize;
  p.firstTableOffset = mft;
  p.secondTableOffset = mftMirror;
  p.recordSize = recordSize;
  p.auxValue = indexSize;
  return true;
}

bool RecogniseFat32(ByteView b, PartitionInfo& p) {
  // One FAT or two: Windows writes one on the small discovery volume of an
  // encrypted stick.
  const uint8_t fatCount = b.U8(16);
  if (b.U16(510) != kBootSignature || (fatCount != 1 && fatCount != 2) || b.U16(11) != 512 || b.U16(17) != 0 ||
      b.U16(22) != 0 || !b.Matches(82, "FAT32"))
    return false;
  const uint64_t reserved = b.U16(14);
  const uint64_t fatSectors = b.U32(36);
  if (reserved + fatCount * fatSectors >= b.U32(32)) return false;
  const uint32_t bytesPerSector = b.U16(11);
  const uint32_t clusterSize = bytesPerSector * b.U8(13);
  const uint64_t fatBytes = fatSectors * bytesPerSector;
  if (clusterSize == 0 || !FitsU32(fatBytes)) return false;
  uint64_t fat1;
  if (!CheckedAdd(p.startOffset, reserved * bytesPerSector, &fat1) || fat1 + fatCount * fatBytes < fat1) return false;
  p.fsName = FileSystemName(FileSystemId::Fat32);
  p.bytesPerSector = bytesPerSector;
  p.clusterSize = clusterSize;
  p.sizeBytes = uint64_t{b.U32(32)} * bytesPerSector;
  p.recordSize = static_cast<uint32_t>(fatBytes);
  p.firstTableOffset = fat1;
  p.secondTableOffset = fat1 + fatBytes;
  p.rootLocation = b.U32(44);
  p.auxValue = fatCount;
  // Cluster 2 starts the data area; the base may lie before the volume
  // start, so it is kept modulo 2^64 and only ever used with cluster >= 2.
  p.clusterBase = fat1 + fatCount * fatBytes - 2 * uint64_t{clusterSize};
  return true;
}

namespace {

// FAT16 and FAT12 share the layout: reserved sectors, the FATs, the fixed
// root directory, then cluster 2.
bool FillFixedRootFat(ByteView b, PartitionInfo& p, FileSystemId id) {
  const uint32_t bytesPerSector = b.U16(11);
  const uint32_t clusterSize = bytesPerSector * b.U8(13);
  if (clusterSize == 0) return false;
  const uint64_t sectors = b.U32(32) != 0 ? b.U32(32) : b.U16(19);
  const uint64_t fatBytes = uint64_t{b.U16(22)} * bytesPerSector;
  const uint32_t fatCount = b.U8(16);
  const uint32_t rootBytes = uint32_t{b.U16(17)} * 32;
  uint64_t fat1;
  if (!CheckedAdd(p.startOffset, uint64_t{b.U16(14)} * bytesPerSector, &fat1) || fat1 + fatBytes < fat1) return false;
  p.fsName = FileSystemName(id);
  p.bytesPerSector = bytesPerSector;
  p.clusterSize = clusterSize;
  p.sizeBytes = sectors * bytesPerSector;
  p.recordSize = static_cast<uint32_t>(fatBytes);
  p.firstTableOffset = fat1;
  p.secondTableOffset = fat1 + fatBytes;
  p.rootLocation = rootBytes;
  p.auxValue = fatCount;
  p.clusterBase = fat1 + fatCount * fatBytes + rootBytes - 2 * uint64_t{clusterSize};
  return true;
}

}  // namespace

bool RecogniseFat16(ByteView b, PartitionInfo& p) {
  if (b.U16(510) != kBootSignature || b.U16(17) != 512 || b.U16(11) != 512 || !b.Matches(54, "FAT16")) return false;
  return FillFixedRootFat(b, p, FileSystemId::Fat16);
}

bool RecogniseFat12(ByteView b, PartitionInfo& p) {
  // Floppies and small cards: the root directory is sized to the medium
  // (224 entries on a 1.44 MB floppy), so only a non-empty one is asked for,
  // with one or two FATs of some size.
  const uint8_t fatCount = b.U8(16);
  if (b.U16(510) != kBootSignature || b.U16(11) != 512 || !b.Matches(54, "FAT12") || b.U16(17) == 0 ||
      (fatCount != 1 && fatCount != 2) || b.U16(22) == 0)
    return false;
  return FillFixedRootFat(b, p, FileSystemId::Fat12);
}

bool RecogniseExfat(ByteView b, PartitionInfo& p) {
  if (b.U16(510) != kBootSignature || !b.AllZero(11, 53) || !b.Matches(3, "EXFAT")) return false;
  const uint8_t sectorShift = b.U8(108);
  const uint8_t clusterShift = b.U8(109);
  if (!ExfatShiftsValid(sectorShift, clusterShift)) return false;
  const uint32_t bytesPerSector = uint32_t{1} << sectorShift;
  const uint32_t clusterSize = bytesPerSector << clusterShift;
  const uint64_t fatBytes = uint64_t{b.U32(84)} * bytesPerSector;
  uint64_t sizeBytes, fat1;
  if (!FitsU32(fatBytes) || !CheckedMul(b.U64(72), bytesPerSector, &sizeBytes) ||
      !CheckedAdd(p.startOffset, uint64_t{b.U32(80)} * bytesPerSector, &fat1) || fat1 + fatBytes < fat1)
    return false;
  p.fsName = FileSystemName(FileSystemId::Exfat);
  p.bytesPerSector = bytesPerSector;
  p.clusterSize = clusterSize;
  p.sizeBytes = sizeBytes;
  p.auxValue = b.U8(110);
  p.recordSize = static_cast<uint32_t>(fatBytes);
  p.firstTableOffset = fat1;
  p.secondTableOffset = fat1 + fatBytes;
  p.rootLocation = b.U32(96);
  p.clusterBase = p.startOffset + uint64_t{b.U32(88)} * bytesPerSector - 2 * uint64_t{clusterSize};
  return true;
}

}  // namespace tessaly

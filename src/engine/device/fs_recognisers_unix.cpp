// Recognisers of Unix file systems: ReiserFs, Ext2/3/4, Xfs, VxFS and the
// big-endian JFS layout.
#include "engine/device/fs_recognisers.h"
#include "engine/text/text_convert.h"

namespace tessaly {

std::string AnsiText(ByteView b, size_t off, size_t maxLength) { return AnsiToUtf8(b.ZeroTerminated(off, maxLength)); }

namespace {

constexpr size_t kReiserSuper = 64 * 1024;
constexpr size_t kExtSuper = 1024;
constexpr size_t kVxfsSuper = 1024;
constexpr uint32_t kVxfsMagic = 0xA501FCF5;
constexpr size_t kJfsSuper = 32 * 1024;

bool FitsU32(uint64_t v) { return v <= UINT32_MAX; }

// 2^exponent as a 32-bit value, 0 when the exponent is 32 or more.
uint64_t Pow2U32(uint64_t exponent) { return exponent < 32 ? uint64_t{1} << exponent : 0; }

}  // namespace

bool RecogniseReiserFs(ByteView b, PartitionInfo& p) {
  const ByteView s = b.Sub(kReiserSuper);
  const std::string_view magic = s.ZeroTerminated(52, 10);
  if (magic != "ReIsErFs" && magic != "ReIsEr2Fs" && magic != "ReIsEr3Fs") return false;
  const uint64_t blockSize = s.U16(44);
  uint64_t root, journal;
  if (!CheckedAdd(uint64_t{s.U32(8)} * blockSize, p.startOffset, &root) ||
      !CheckedAdd(uint64_t{s.U32(12)} * blockSize, p.startOffset, &journal))
    return false;
  p.fsName = "ReiserFs";
  p.clusterSize = static_cast<uint32_t>(blockSize);
  p.sizeBytes = uint64_t{s.U32(0)} * blockSize;
  p.clusterBase = root;
  p.firstTableOffset = journal;
  p.secondTableOffset = s.U32(20);
  p.label = AnsiText(s, 100, 16);
  p.recordSize = 0;
  p.rootLocation = 0;
  p.auxValue = 0;
  return true;
}

bool RecogniseExt(ByteView b, PartitionInfo& p) {
  const ByteView e = b.Sub(kExtSuper);
  if (e.U16(56) != 0xEF53 || e.U32(72) != 0 || e.U16(88) < 128) return false;
  // 1024 << shift must stay non-zero in 32 bits.
  const uint32_t shift = e.U32(24) & 31;
  if (shift > 21) return false;
  const uint32_t blocksPerGroup = e.U32(32);
  const uint32_t inodesPerGroup = e.U32(40);
  if (blocksPerGroup == 0 || inodesPerGroup == 0 || e.U32(0) < e.U32(16)) return false;
  const uint64_t blocks = (uint64_t{e.U32(336)} << 32) | e.U32(4);
  const uint64_t freeBlocks = (uint64_t{e.U32(344)} << 32) | e.U32(12);
  // A volume of a single block group has fewer blocks than a group holds
  // (every ext volume under 128 MiB with 4 KiB blocks), so the block count
  // is not compared with the group size.
  if (blocks <= freeBlocks) return false;

  const bool journal = (e.U32(92) & 0x4) != 0;
  const bool extents = (e.U32(96) & 0x40) != 0;
  const uint32_t blockSize = uint32_t{1024} << shift;
  const uint32_t inodeSize = e.U16(88);
  p.fsName = !journal ? "Ext2" : extents ? "Ext4" : "Ext3";
  p.clusterSize = blockSize;
  p.sizeBytes = uint64_t{e.U32(4)} * blockSize;
  p.recordSize = inodeSize;
  // Group descriptors: the block after the one holding the super block.
  p.firstTableOffset = p.startOffset + uint64_t{blockSize} * (1024 / blockSize + 1);
  p.clusterBase = uint64_t{blocksPerGroup} * blockSize;
  p.rootLocation = e.U32(0);
  p.secondTableOffset = uint64_t{inodesPerGroup} * inodeSize;
  p.auxValue = e.U32(224);
  p.label = AnsiText(e, 120, 16);
  return true;
}

bool RecogniseXfs(ByteView b, PartitionInfo& p) {
  if (!b.Matches(0, "XFSB")) return false;
  // Each size is kept twice, as a shift and as a value; both must agree.
  for (size_t i = 0; i < 3; ++i)
    if (Pow2U32(b.U8(121 + i)) != b.Be16(102 + 2 * i)) return false;
  const uint8_t dirBlockShift = b.U8(192);
  if (dirBlockShift > 4 || !b.Matches(512, "XAGF") || !b.Matches(1024, "XAGI")) return false;
  const uint32_t blockSize = b.Be32(4);
  const uint64_t dirBlock = (uint64_t{1} << dirBlockShift) * blockSize;
  uint64_t sizeBytes;
  if (!FitsU32(dirBlock) || !CheckedMul(b.Be64(8), blockSize, &sizeBytes)) return false;
  p.fsName = "Xfs";
  p.clusterSize = blockSize;
  p.sizeBytes = sizeBytes;
  p.clusterBase = b.Be64(56);
  p.label = AnsiText(b, 108, 12);
  p.bytesPerSector = b.Be16(102);
  p.recordSize = b.Be16(104);
  p.auxValue = static_cast<uint32_t>(dirBlock);
  p.rootLocation = b.U8(124);
  p.firstTableOffset = b.U8(123);
  p.secondTableOffset = b.Be32(84);
  return true;
}

bool RecogniseVxfs(ByteView b, PartitionInfo& p) {
  const ByteView v = b.Sub(kVxfsSuper);
  if (v.U32(0) != kVxfsMagic || v.U32(32) % 512 != 0 || v.U32(4) == 0) return false;
  const uint64_t blockSize = v.U32(32);
  const uint64_t aux = blockSize * v.U32(376);
  uint64_t secondTable;
  if (!FitsU32(aux) || !CheckedAdd(uint64_t{v.U32(368)} * blockSize, p.startOffset, &secondTable)) return false;
  p.fsName = "VXFS";
  p.clusterSize = static_cast<uint32_t>(blockSize);
  p.sizeBytes = uint64_t{v.U32(36)} * blockSize;
  p.auxValue = static_cast<uint32_t>(aux);
  p.recordSize = v.U32(388);
  p.secondTableOffset = secondTable;
  return true;
}

bool RecogniseJfs(ByteView b, PartitionInfo& p) {
  const ByteView j = b.Sub(kJfsSuper);
  if (!j.Matches(0, "J2FS") || j.Be32(4) > 10) return false;
  const uint32_t sectorSize = j.Be32(72);
  const uint32_t blockSize = j.Be32(64);
  if (sectorSize == 0 || sectorSize % 512 != 0 || sectorSize != Pow2U32(j.Be32(76))) return false;
  if (blockSize == 0 || blockSize != Pow2U32(j.Be32(68))) return false;
  if (j.U32(56) == 0 && j.Be32(60) < blockSize) return false;
  uint64_t sizeBytes;
  if (!CheckedMul(j.Be64(56), sectorSize, &sizeBytes)) return false;
  p.fsName = "JFS";
  p.clusterSize = blockSize;
  p.bytesPerSector = sectorSize;
  p.sizeBytes = sizeBytes;
  p.clusterBase = j.Be32(84);
  // Extent descriptors: 24-bit length, then a 40-bit block address.
  p.auxValue = static_cast<uint32_t>(j.Be(96, 3));
  p.firstTableOffset = j.Be(99, 5);
  p.rootLocation = static_cast<uint32_t>(j.Be(104, 3));
  p.secondTableOffset = j.Be(107, 5);
  p.label = AnsiText(j, 30, 16);
  return true;
}

}  // namespace tessaly

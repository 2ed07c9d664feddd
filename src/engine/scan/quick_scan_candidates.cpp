// Quick-scan candidates: each boot sector test of the deep scan, confirmed by
// the structure the boot sector points to.
#include "engine/device/device_log.h"
#include "engine/scan/quick_scan_candidates.h"

#include <cstring>

#include "engine/device/fs_recognisers.h"
#include "engine/scan/scan_recognisers.h"
#include "engine/task/task_state.h"
#include "engine/fs/fs_table.h"

namespace tessaly::scan {
namespace {

// base + count * unit, false when it does not fit.
bool At(uint64_t base, uint64_t count, uint64_t unit, uint64_t* out) {
  uint64_t product;
  return CheckedMul(count, unit, &product) && CheckedAdd(base, product, out);
}

// The same entry pairs ScanFatTable takes as FAT32, less 0xFFFFFFF8 with 0xFFFFFFFF, which the
// deep scan accepts only after comparing two later entries.
bool Fat32Start(const uint8_t* fat) {
  const uint32_t w0 = Le32(fat), w1 = Le32(fat + 4);
  return (w0 == 0x0FFFFFF8 && (w1 == 0x0FFFFFFF || w1 == 0xFFFFFFFF)) || (w0 == 0x0FFFFFF0 && w1 == 0xFFFFFFFF);
}
// Two 16-bit entries read as one little-endian word: entry 0 is the low half, 0xFFF8, and entry 1
// the high half, 0xFFFF or 0x7FFF.
bool Fat16Start(const uint8_t* fat) { return Le32(fat) == 0xFFFFFFF8 || Le32(fat) == 0x7FFFFFF8; }
// The media byte (0xF0 or 0xF8 and up) and 0xF, then entry 1 as 0xFFF.
bool Fat12Start(const uint8_t* fat) { return fat[0] >= 0xF0 && fat[1] == 0xFF && fat[2] == 0xFF; }
// The first word would pass Fat16Start too; the boot sector test that ran before decides which of
// the two is applied.
bool ExfatStart(const uint8_t* fat) { return Le32(fat) == 0xFFFFFFF8 && Le32(fat + 4) == 0xFFFFFFFF; }

// Reads the sector at base + count * unit and applies `test`.
template <typename Test>
Confirmed SectorPasses(ConfirmReader& reader, uint64_t base, uint64_t count, uint64_t unit, Test test) {
  uint64_t offset;
  if (!At(base, count, unit, &offset)) return Confirmed::No;
  // 512 bytes are enough even for larger exFAT sectors, as the tests look at the first 8 bytes at
  // most.
  uint8_t sector[512];
  const Confirmed read = reader.Read(offset, sector, sizeof sector);
  // Only a successful read can be turned into No by the test; ReadFailed reaches the caller
  // unchanged.
  return read == Confirmed::Yes && !test(sector) ? Confirmed::No : read;
}

// The MFT of an NTFS volume starting at `start`: its record 0 must pass the
// FILE record header test.
Confirmed MftRecordZero(ConfirmReader& reader, const uint8_t* b, uint64_t start) {
  uint64_t offset;
  // The field at 0x30 is a cluster number: 786432 with 4096-byte clusters puts the MFT 3 GiB after
  // `start`.
  if (!At(start, Le64(b + 0x30), NtfsClusterBytes(b[0x0D], 512), &offset)) return Confirmed::No;
  uint8_t record[1024];
  const Confirmed read = reader.Read(offset, record, sizeof record);
  if (read != Confirmed::Yes) return read;
  uint32_t number;
  // A valid FILE record is not enough: the record number stored at 0x2C must be 0, or a record
  // from elsewhere in an MFT would confirm a wrong start.
  return CheckFileRecord(record, sizeof record, &number) && Le32(record + 0x2C) == 0 ? Confirmed::Yes : Confirmed::No;
}

// Fills the common fields; false when a size or offset does not fit.
bool Fill(PartitionInfo* p, FileSystemId fs, uint64_t start, uint64_t size, uint32_t bytesPerSector,
          uint64_t clusterSize, uint64_t recordSize) {
  // Checked before the first assignment, so a refusal leaves `p` untouched. The callers put Fill
  // last in their conditions for the same reason.
  if (clusterSize > UINT32_MAX || recordSize > UINT32_MAX) return false;
  p->fsName = FileSystemName(fs);
  p->startOffset = start;
  p->sizeBytes = size;
  p->bytesPerSector = bytesPerSector;
  p->clusterSize = static_cast<uint32_t>(clusterSize);
  p->recordSize = static_cast<uint32_t>(recordSize);
  return true;
}

// Table offsets are absolute here, with `start` added, while the deep scan's BootSectorHit keeps
// them relative to the boot sector.
bool NtfsCandidate(const uint8_t* b, uint64_t start, PartitionInfo* p) {
  const uint32_t cluster = NtfsClusterBytes(b[0x0D], 512);
  uint64_t size, mft, mirror;
  if (!At(0, Le64(b + 0x28), 512, &size) || !At(start, Le64(b + 0x30), cluster, &mft) ||
      !At(start, Le64(b + 0x38), cluster, &mirror) ||
      !Fill(p, FileSystemId::Ntfs, start, size, 512, cluster, NtfsRecordBytes(b[0x40], cluster)))
    return false;
  // The meaning of auxValue depends on the file system: the index record size for NTFS, the number
  // of FATs for FAT and exFAT.
  p->auxValue = NtfsRecordBytes(b[0x44], cluster);
  p->rootLocation = 0;
  p->firstTableOffset = mft;
  p->secondTableOffset = mirror;
  // NTFS counts clusters from the volume start, so no correction for a first cluster 2 is needed.
  p->clusterBase = 0;
  return true;
}

// FAT32, FAT16 and FAT12 share the layout: reserved sectors, the FATs, (the
// fixed root directory of FAT16 and FAT12,) then cluster 2.
bool FatCandidate(const uint8_t* b, uint64_t start, bool fat32, PartitionInfo* p,
                  FileSystemId fixedRoot = FileSystemId::Fat16) {
  const uint64_t bps = Le16(b + 0x0B), cluster = b[0x0D] * bps, fats = b[0x10];
  const uint64_t fatSize = (fat32 ? Le32(b + 0x24) : Le16(b + 0x16)) * bps;
  const uint32_t sectors32 = Le32(b + 0x20);
  // FAT16 and FAT12 use the 16-bit count at 0x13 when the 32-bit one is 0: a floppy with 2880
  // there gives 1474560 bytes.
  const uint64_t size = (fat32 || sectors32 != 0 ? sectors32 : Le16(b + 0x13)) * bps;
  const uint64_t root = fat32 ? 0 : uint64_t{Le16(b + 0x11)} * 32;
  uint64_t first, second, base;
  if (!At(start, Le16(b + 0x0E), bps, &first) || !CheckedAdd(first, fatSize, &second) ||
      !At(first, fats, fatSize, &base) || !CheckedAdd(base, root, &base) ||
      !Fill(p, fat32 ? FileSystemId::Fat32 : fixedRoot, start, size, static_cast<uint32_t>(bps), cluster, fatSize))
    return false;
  p->auxValue = b[0x10];
  // A cluster number for FAT32, but the root directory's size in bytes for the others: 512 entries
  // give 16384.
  p->rootLocation = fat32 ? Le32(b + 0x2C) : static_cast<uint32_t>(root);
  p->firstTableOffset = first;
  // Computed whatever the FAT count, so with a single FAT it marks where that FAT ends.
  p->secondTableOffset = second;
  p->clusterBase = base - 2 * cluster;  // cluster 0 may lie before the start: wraps like the start added later
  return true;
}

bool ExfatCandidate(const uint8_t* b, uint64_t start, PartitionInfo* p) {
  // Relies on TestExfatBoot having checked both shifts. Shifts of 9 and 3 give 512-byte sectors
  // and 4096-byte clusters.
  const uint64_t sector = uint64_t{1} << b[0x6C], cluster = sector << b[0x6D];
  const uint64_t fatSize = Le32(b + 0x54) * sector;
  uint64_t size, first, second, heap;
  if (!At(0, Le64(b + 0x48), sector, &size) || !At(start, Le32(b + 0x50), sector, &first) ||
      !CheckedAdd(first, fatSize, &second) || !At(start, Le32(b + 0x58), sector, &heap) ||
      !Fill(p, FileSystemId::Exfat, start, size, static_cast<uint32_t>(sector), cluster, fatSize))
    return false;
  p->auxValue = b[0x6E];
  p->rootLocation = Le32(b + 0x60);
  p->firstTableOffset = first;
  p->secondTableOffset = second;
  // The heap starts with cluster 2, so with this base cluster n lies at clusterBase + n * cluster.
  p->clusterBase = heap - 2 * cluster;
  return true;
}

}  // namespace

Confirmed ConfirmReader::Read(uint64_t offset, uint8_t* out, uint32_t size) {
  const uint64_t deviceSize = context_.device->sizeBytes;
  // A device size of 0 skips the bounds check. Testing `offset` first keeps the subtraction from
  // wrapping, and no sum is formed that could overflow.
  if (deviceSize != 0 && (offset >= deviceSize || deviceSize - offset < size)) return Confirmed::No;
  // Any non-zero read result counts as Yes, so bytes the read does not fill must be zero, not
  // leftovers.
  std::memset(out, 0, size);
  if (ReadDeviceLogged(handle_, context_.logWindow, out, size, offset) == 0) return Confirmed::ReadFailed;
  return Confirmed::Yes;
}

// The first boot test that accepts settles the file system: if its confirmation fails, the later
// tests are not tried. The geometry is filled in only after a Yes, and one that does not fit turns
// it into No.
Confirmed ForwardCandidate(ConfirmReader& reader, const uint8_t* b, uint64_t s, PartitionInfo* candidate) {
  if (TestNtfsBoot(b, nullptr)) {
    const Confirmed mft = MftRecordZero(reader, b, s);
    return mft == Confirmed::Yes && !NtfsCandidate(b, s, candidate) ? Confirmed::No : mft;
  }
  if (TestFat32Boot(b, nullptr)) {
    const uint64_t bps = Le16(b + 0x0B), reserved = Le16(b + 0x0E);
    Confirmed fat = SectorPasses(reader, s, reserved, bps, Fat32Start);
    uint64_t start = s;
    const uint64_t backup = Le16(b + 0x32) * bps;
    // Retried only after No, since a failed read says nothing about the position. An offset of 0
    // would repeat the same read, and one above `s` would wrap. With backup sector 6, a hit at
    // 1051648 gives the start 1048576.
    if (fat == Confirmed::No && backup != 0 && backup <= s) {
      // A backup boot sector: the FAT lies the backup offset further back.
      start = s - backup;
      fat = SectorPasses(reader, start, reserved, bps, Fat32Start);
    }
    return fat == Confirmed::Yes && !FatCandidate(b, start, true, candidate) ? Confirmed::No : fat;
  }
  if (TestFat16Boot(b, nullptr)) {
    const Confirmed fat = SectorPasses(reader, s, Le16(b + 0x0E), Le16(b + 0x0B), Fat16Start);
    return fat == Confirmed::Yes && !FatCandidate(b, s, false, candidate) ? Confirmed::No : fat;
  }
  if (TestFat12Boot(b, nullptr)) {
    const Confirmed fat = SectorPasses(reader, s, Le16(b + 0x0E), Le16(b + 0x0B), Fat12Start);
    return fat == Confirmed::Yes && !FatCandidate(b, s, false, candidate, FileSystemId::Fat12) ? Confirmed::No : fat;
  }
  if (TestExfatBoot(b, nullptr)) {
    const uint64_t sector = uint64_t{1} << b[0x6C];
    Confirmed fat = SectorPasses(reader, s, Le32(b + 0x50), sector, ExfatStart);
    uint64_t start = s;
    // The same retry with a fixed distance: for 512-byte sectors a hit at 1054720 gives the start
    // 1048576.
    if (fat == Confirmed::No && 12 * sector <= s) {
      // The backup boot region starts 12 sectors into the volume.
      start = s - 12 * sector;
      fat = SectorPasses(reader, start, Le32(b + 0x50), sector, ExfatStart);
    }
    return fat == Confirmed::Yes && !ExfatCandidate(b, start, candidate) ? Confirmed::No : fat;
  }
  return Confirmed::No;
}

Confirmed BackwardCandidate(ConfirmReader& reader, const uint8_t* b, uint64_t s, PartitionInfo* candidate) {
  if (!TestNtfsBoot(b, nullptr)) return Confirmed::No;
  uint64_t size;
  const uint64_t sectors = Le64(b + 0x28);
  // The size must reach back from `s` without passing the device start, and a count of 0 would
  // make `s` its own start.
  if (sectors == 0 || !CheckedMul(sectors, 512, &size) || size > s) return Confirmed::No;
  // The NTFS sector count leaves out the backup boot sector, which follows directly after it:
  // 204799 sectors and a backup at 105905664 give the start 1048576.
  const uint64_t start = s - size;
  const Confirmed mft = MftRecordZero(reader, b, start);
  return mft == Confirmed::Yes && !NtfsCandidate(b, start, candidate) ? Confirmed::No : mft;
}

}  // namespace tessaly::scan

// Boot sector tests of the deep scan (NTFS, FAT32, FAT16, FAT12, exFAT). The tests
// accept on signatures and a few fixed fields; the sizes recorded are
// computed with saturation so absurd fields cannot wrap.
#include <cstring>

#include "engine/device/fs_recognisers.h"
#include "engine/scan/scan_recognisers.h"

namespace tessaly::scan {

bool TestNtfsBoot(const uint8_t* s, BootSectorHit* hit) {
  // Hidden sectors 0 is allowed: volumes without a partition table carry it.
  if (Le16(s + 0x1FE) != kBootSignature || Le16(s + 0x0B) != 512 || s[0x10] != 0 || Le16(s + 0x11) != 0 ||
      Le16(s + 0x16) != 0 || std::memcmp(s + 3, "NTFS", 4) != 0)
    return false;
  if (hit != nullptr) {
    const uint32_t cluster = NtfsClusterBytes(s[0x0D], 512);
    hit->kind = BootNtfs;
    hit->a = NtfsRecordBytes(s[0x40], cluster);
    hit->b = cluster;
    hit->c = NtfsRecordBytes(s[0x44], cluster);
    hit->d = 512;
    hit->e = 0;
    hit->f = SatMul(Le64(s + 0x28), 512);
    hit->g = SatMul(Le64(s + 0x30), cluster);
    hit->h = SatMul(Le64(s + 0x38), cluster);
  }
  return true;
}

bool TestFat32Boot(const uint8_t* s, BootSectorHit* hit) {
  const uint8_t fatCount = s[0x10];
  if (Le16(s + 0x1FE) != kBootSignature || (fatCount != 1 && fatCount != 2) || Le16(s + 0x0B) != 512 ||
      Le16(s + 0x11) != 0 || Le16(s + 0x16) != 0 || std::memcmp(s + 0x52, "FAT32", 5) != 0)
    return false;
  const uint64_t reserved = Le16(s + 0x0E);
  if (reserved + fatCount * uint64_t{Le32(s + 0x24)} >= Le32(s + 0x20)) return false;
  if (hit != nullptr) {
    hit->kind = BootFat32;
    hit->a = SatU32(uint64_t{Le32(s + 0x24)} * 512);
    hit->b = s[0x0D] * 512u;
    hit->c = fatCount;
    hit->d = 512;
    hit->e = Le32(s + 0x2C);
    hit->f = uint64_t{Le32(s + 0x20)} * 512;
    hit->g = reserved * 512;
    hit->h = uint64_t{Le16(s + 0x32)} * 512;
  }
  return true;
}

bool TestFat16Boot(const uint8_t* s, BootSectorHit* hit) {
  if (Le16(s + 0x1FE) != kBootSignature || Le16(s + 0x11) != 512 || Le16(s + 0x0B) != 512 ||
      std::memcmp(s + 0x36, "FAT16", 5) != 0)
    return false;
  if (hit != nullptr) {
    const uint32_t sectors32 = Le32(s + 0x20);
    hit->kind = BootFat16;
    hit->a = Le16(s + 0x16) * 512u;
    hit->b = s[0x0D] * 512u;
    hit->c = s[0x10];
    hit->d = 512;
    hit->e = 16384;
    hit->f = uint64_t{sectors32 != 0 ? sectors32 : Le16(s + 0x13)} * 512;
    hit->g = uint64_t{Le16(s + 0x0E)} * 512;
    hit->h = 0;
  }
  return true;
}

// FAT12 (floppies, small cards): the root directory is sized to the medium,
// so its size is recorded rather than assumed.
bool TestFat12Boot(const uint8_t* s, BootSectorHit* hit) {
  const uint8_t fatCount = s[0x10];
  if (Le16(s + 0x1FE) != kBootSignature || Le16(s + 0x0B) != 512 || std::memcmp(s + 0x36, "FAT12", 5) != 0 ||
      Le16(s + 0x11) == 0 || (fatCount != 1 && fatCount != 2) || Le16(s + 0x16) == 0)
    return false;
  if (hit != nullptr) {
    const uint32_t sectors32 = Le32(s + 0x20);
    hit->kind = BootFat12;
    hit->a = Le16(s + 0x16) * 512u;
    hit->b = s[0x0D] * 512u;
    hit->c = fatCount;
    hit->d = 512;
    hit->e = Le16(s + 0x11) * 32u;
    hit->f = uint64_t{sectors32 != 0 ? sectors32 : Le16(s + 0x13)} * 512;
    hit->g = uint64_t{Le16(s + 0x0E)} * 512;
    hit->h = 0;
  }
  return true;
}

bool TestExfatBoot(const uint8_t* s, BootSectorHit* hit) {
  if (Le16(s + 0x1FE) != kBootSignature || std::memcmp(s + 3, "EXFAT", 5) != 0) return false;
  for (int i = 0x0B; i < 0x40; ++i)
    if (s[i] != 0) return false;
  // The sizes are shifts: a sector or cluster size out of range makes every
  // recorded size meaningless, so such a sector is not taken as a boot sector.
  if (!ExfatShiftsValid(s[0x6C], s[0x6D])) return false;
  if (hit != nullptr) {
    const uint64_t sector = uint64_t{1} << s[0x6C];
    const uint64_t cluster = sector << s[0x6D];
    hit->kind = BootExfat;
    hit->a = SatU32(Le32(s + 0x54) * sector);
    hit->b = static_cast<uint32_t>(cluster);
    hit->c = s[0x6E];
    hit->d = static_cast<uint32_t>(sector);
    hit->e = Le32(s + 0x60);
    hit->f = SatMul(Le64(s + 0x48), sector);
    hit->g = Le32(s + 0x50) * sector;
    // Cluster 0 may lie before the partition start; the offset then wraps
    // and the consumer's addition of the start wraps back.
    hit->h = Le32(s + 0x58) * sector - 2 * cluster;
  }
  return true;
}

bool ScanBootSector(ScanResult& result, const uint8_t* sector, uint64_t offset, bool ntfs, bool fat) {
  BootSectorHit hit;
  const bool found = (ntfs && TestNtfsBoot(sector, &hit)) ||
                     (fat && (TestFat32Boot(sector, &hit) || TestFat16Boot(sector, &hit) ||
                              TestFat12Boot(sector, &hit) || TestExfatBoot(sector, &hit)));
  if (found) result.bootSectors.emplace(offset, hit);
  return found;
}

}  // namespace tessaly::scan

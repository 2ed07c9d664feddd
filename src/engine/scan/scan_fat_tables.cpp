// FAT table starts: the media descriptor and end-of-chain marks of the first
// two entries tell a FAT32, FAT16, FAT12 or exFAT table apart.
#include "engine/scan/scan_recognisers.h"

namespace tessaly::scan {

bool ScanFatTable(ScanResult& result, const uint8_t* s, uint64_t offset) {
  if (s[0] != 0xF8 && s[0] != 0xF0) return false;
  const uint32_t w0 = Le32(s), w1 = Le32(s + 4), w4 = Le32(s + 16), w5 = Le32(s + 20);
  auto countUp = [&](uint8_t kind) { ++result.fatTables[{offset, kind}]; };
  if ((w0 == 0x0FFFFFF8 && (w1 == 0x0FFFFFFF || w1 == 0xFFFFFFFF)) || (w0 == 0x0FFFFFF0 && w1 == 0xFFFFFFFF) ||
      (w0 == 0xFFFFFFF8 && w1 == 0xFFFFFFFF && w5 - w4 == 1)) {
    countUp(FatTable32);
    return true;
  }
  if (w0 != 0xFFFFFFF8 && w0 != 0x7FFFFFF8) {
    // FAT12: the media byte and 0xF, then entry 1 as 0xFFF, in three bytes.
    if ((w0 & 0x00FFFF00) != 0x00FFFF00) return false;
    countUp(FatTable12);
    return true;
  }
  countUp(FatTable16);
  if (w0 == 0xFFFFFFF8 && w1 == 0xFFFFFFFF) result.fatTables.emplace(std::pair{offset, uint8_t{FatTableExfat}}, 1u);
  return true;
}

}  // namespace tessaly::scan

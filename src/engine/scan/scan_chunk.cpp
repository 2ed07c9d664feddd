// The per-sector dispatch of the deep scan. Each test first looks at a few
// signature bytes, so a sector of zeros or of file data costs a handful of
// loads; the first test that accepts ends the work on the sector.
#include "engine/scan/scan.h"
#include "engine/scan/scan_recognisers.h"

namespace tessaly {

uint32_t ScanSectorSize(const DeviceInfo& device) {
  const int32_t size = device.sectorSize;
  return size > 0 && IsSaneSectorSize(static_cast<uint64_t>(size)) ? static_cast<uint32_t>(size) : 512;
}

ScanProgress ScanCounters(const ScanResult& r) {
  ScanProgress p;
  p.counters[0] = r.bootSectors.size();
  p.counters[1] = r.mftRuns.size();
  p.counters[2] = r.fatTables.size();
  p.counters[3] = r.fatDotDirs.size() + r.fatDirRuns.size();
  p.counters[4] = r.indexBlocks.size();
  p.counters[5] = r.exfatDirRuns.size();
  return p;  // EXT and HFS structures are not looked for: their counters stay 0
}

void ScanChunk(const ScanContext& context, ScanOptions options, uint8_t* buffer, size_t bufferSize, uint32_t length,
               uint64_t baseOffset) {
  using namespace scan;
  if (context.device == nullptr || buffer == nullptr) return;
  const bool ntfs = (options & ScanNtfs) != 0, fat = (options & ScanFat) != 0;
  if (!ntfs && !fat) return;
  ScanResult& result = context.device->scanResult;
  const uint32_t sectorSize = ScanSectorSize(*context.device);
  uint64_t p = 0;
  while (p < length && p + sectorSize <= bufferSize) {
    uint8_t* s = buffer + p;
    const uint64_t offset = baseOffset + p;
    uint64_t advance = sectorSize;
    if (Le16(s + 0x1FE) == kBootSignature && ScanBootSector(result, s, offset, ntfs, fat)) {
      p += advance;
      continue;
    }
    if (ntfs) {
      const uint32_t magic = Le32(s);
      if (magic == kFileMagic && Le32(s + 0x1C) >= 1024 &&
          ScanFileRecord(result, s, bufferSize - p, sectorSize, offset, &advance)) {
        p += advance;
        continue;
      }
      if (magic == kIndxMagic && ScanIndexBlock(result, ByteView(s, bufferSize - p), length - p, offset)) {
        p += advance;
        continue;
      }
    }
    if (fat && !ScanFatTable(result, s, offset) && !ScanFatDirSector(result, s, sectorSize, offset))
      ScanExfatDirSector(result, s, sectorSize, offset);
    p += advance;
  }
}

}  // namespace tessaly

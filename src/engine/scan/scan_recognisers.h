// The sector tests of the deep scan and the recording of their hits, shared
// by ScanChunk and the quick scan. A sector pointer always has at least 512
// readable bytes (a whole sector); tests that look further take a ByteView.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>

#include "engine/scan/scan_result.h"
#include "engine/util/bytes.h"

namespace tessaly::scan {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // the engine runs on little-endian machines only
}
inline uint64_t Le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr uint16_t kBootSignature = 0xAA55;
constexpr uint32_t kFileMagic = 0x454C4946;  // "FILE"
constexpr uint32_t kIndxMagic = 0x58444E49;  // "INDX"

// Saturating conversions for sizes computed from untrusted fields.
inline uint64_t SatMul(uint64_t a, uint64_t b) {
  uint64_t r;
  return CheckedMul(a, b, &r) ? r : UINT64_MAX;
}
inline uint32_t SatU32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// Boot sector tests; on success `hit` (when given) receives the fields.
bool TestNtfsBoot(const uint8_t* sector, BootSectorHit* hit);
bool TestFat32Boot(const uint8_t* sector, BootSectorHit* hit);
bool TestFat16Boot(const uint8_t* sector, BootSectorHit* hit);
bool TestFat12Boot(const uint8_t* sector, BootSectorHit* hit);
bool TestExfatBoot(const uint8_t* sector, BootSectorHit* hit);
// Runs the boot tests of `options` in order and records the first hit.
bool ScanBootSector(ScanResult& result, const uint8_t* sector, uint64_t offset, bool ntfs, bool fat);

// The MFT record header test: "FILE", update-sequence offset 0x30 or 0x2A,
// sequence number at the end of both halves of the first KiB. On success the
// fix-ups are restored in place and the record number is returned (the dword
// at 0x2C, or 0xFFFFFFFF for the offset-0x2A layout). `record` must hold at
// least 1024 bytes.
bool CheckFileRecord(uint8_t* record, size_t available, uint32_t* number);

// The FILE record test with its run-list maxima and run merging. On success
// *advance is the record's allocated size.
bool ScanFileRecord(ScanResult& result, uint8_t* record, size_t available, uint32_t sectorSize, uint64_t offset,
                    uint64_t* advance);
// The INDX test; `remaining` is the chunk length left from this sector.
bool ScanIndexBlock(ScanResult& result, ByteView block, uint64_t remaining, uint64_t offset);

bool ScanFatTable(ScanResult& result, const uint8_t* sector, uint64_t offset);
bool ScanFatDirSector(ScanResult& result, const uint8_t* sector, uint32_t sectorSize, uint64_t offset);
bool ScanExfatDirSector(ScanResult& result, const uint8_t* sector, uint32_t sectorSize, uint64_t offset);

// The run of `runs` that already holds `offset` (key <= offset < key +
// length), or runs.end(). A chunk scanned again (a continued scan) finds its
// records and sectors inside existing runs and leaves them as they are.
template <typename Map, typename LengthOf>
typename Map::iterator RunHolding(Map& runs, uint64_t offset, LengthOf lengthOf) {
  auto it = runs.upper_bound(offset);
  if (it == runs.begin()) return runs.end();
  --it;
  return offset - it->first < lengthOf(it->second) ? it : runs.end();
}

}  // namespace tessaly::scan

// exFAT directory sectors: the entry types of the first four entries must
// be ones a directory holds, in an order an entry set allows.
#include "engine/scan/scan_recognisers.h"

namespace tessaly::scan {
namespace {

bool FirstType(uint8_t t) {
  switch (t) {
    case 0x83: case 0x85: case 0xC0: case 0xC1: case 0x03: case 0x05: case 0x40: case 0x41: return true;
    default: return false;
  }
}
bool LaterType(uint8_t t) {
  switch (t) {
    case 0x85: case 0xC0: case 0xC1: case 0x05: case 0x40: case 0x41: return true;
    default: return false;
  }
}

// A file entry is followed by its stream entry, a stream entry by a name.
bool PairAllowed(uint8_t a, uint8_t b) {
  switch (a) {
    case 0x05: return b == 0x40;
    case 0x85: return b == 0xC0;
    case 0x40: return b == 0x41;
    case 0xC0: return b == 0xC1;
    default: return true;
  }
}

}  // namespace

bool ScanExfatDirSector(ScanResult& result, const uint8_t* s, uint32_t sectorSize, uint64_t offset) {
  const uint8_t t0 = s[0], t1 = s[32], t2 = s[64], t3 = s[96];
  if (!FirstType(t0) || !(t1 == 0x81 || LaterType(t1)) || !(t2 == 0x82 || LaterType(t2)) || !LaterType(t3))
    return false;
  if (!PairAllowed(t0, t1) || !PairAllowed(t1, t2) || !PairAllowed(t2, t3)) return false;
  if ((t0 == 0xC1 || t0 == 0x41) && s[1] != 0) return false;
  auto& runs = result.exfatDirRuns;
  if (RunHolding(runs, offset, [](uint32_t length) { return uint64_t{length}; }) != runs.end()) return true;
  if (!runs.empty()) {
    auto last = std::prev(runs.end());
    if (last->first + sectorSize == offset) {
      last->second += sectorSize;
      return true;
    }
  }
  runs.emplace(offset, sectorSize);
  return true;
}

}  // namespace tessaly::scan

// The size walks of every carved type and the extended set's structure
// checks, straight on the input as a device (no carving run around them):
// byte 0 picks the type, byte 1 bit 0 makes every read past the first
// 64 KiB fail, the rest is the device from offset 0. A size must never
// reach past the device end (a trap otherwise).
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/device/file_types.h"
#include "engine/scan/carve.h"
#include "engine/scan/carve_size.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint32_t type = data[0] % kCarvedTypeCount;
  const bool failLate = (data[1] & 1) != 0;
  const uint8_t* device = data + 2;
  const size_t deviceBytes = size - 2;
  WalkReader reader(
      [&](uint64_t at, uint8_t* dst, size_t n) -> size_t {
        if (at >= deviceBytes || (failLate && at >= 65536)) return 0;
        const size_t got = std::min<size_t>(n, deviceBytes - at);
        std::memcpy(dst, device + at, got);
        return got;
      },
      deviceBytes);
  const uint64_t measured = MeasureCarvedFile(reader, 0, type);
  if (measured > deviceBytes) __builtin_trap();

  // The extended test sees the sector with its look-ahead, zeros past the input.
  std::vector<uint8_t> sector(kCarveLookAhead, 0);
  std::memcpy(sector.data(), device, std::min(deviceBytes, sector.size()));
  uint64_t found = 0;
  const uint32_t kind = MatchExtended(sector.data(), ~FileTypeMask{0}, reader, 0, &found);
  if (found > deviceBytes || (kind == kNoFileType && found != 0)) __builtin_trap();
  if (kind != kNoFileType && kind >= kCarvedTypeCount) __builtin_trap();
  return 0;
}

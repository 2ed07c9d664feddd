// The carver's signature tests on one chunk, without a device. Bytes 0-3
// are the mask of types to test (little-endian; 0 means every type), byte 4
// bit 0 a 4096-byte sector size; the rest is the chunk, followed by the
// look-ahead margin of zeros the carving run keeps behind each chunk. The
// buffer is exactly that long, so a test that reads past its look-ahead is
// caught. Every hit must lie inside the chunk, on a sector start, and be of
// a type that was asked for (a trap otherwise).
//
// fuzz_carve runs the same tests through a carving run, the carved tree and
// saving; this one spends every input on the signature tests alone.
#include <map>
#include <vector>

#include "engine/scan/carve.h"
#include "fuzz_image.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  FileTypeMask mask = data[0] | FileTypeMask{data[1]} << 8 | FileTypeMask{data[2]} << 16 | FileTypeMask{data[3]} << 24;
  if (mask == 0) mask = ~FileTypeMask{0};
  const uint32_t sectorSize = (data[4] & 1) != 0 ? 4096 : 512;
  const size_t chunkBytes = size - 5;
  std::vector<uint8_t> buffer(chunkBytes + kCarveLookAhead, 0);
  std::copy(data + 5, data + size, buffer.begin());

  constexpr uint64_t kBase = uint64_t{1} << 40;
  std::map<uint64_t, CarvedFileHit> hits;
  CarveSectors(buffer.data(), chunkBytes, sectorSize, kBase, mask, hits);
  for (const auto& [offset, hit] : hits) {
    if (offset < kBase || offset - kBase >= chunkBytes || (offset - kBase) % sectorSize != 0) __builtin_trap();
    if (hit.type >= kFileTypeCount || ((mask >> hit.type) & 1) == 0) __builtin_trap();
  }
  return 0;
}

// The structure checks of RAID layout detection on one array: the input is
// the array as records (16-bit gap in sectors, 16-bit length, bytes), up to
// 2 MiB; the last byte is ignored (the FAT seeds' control byte). Reads past
// the records but inside 64 MiB give zeros, further ones fail, as an array
// whose rows cannot all be read does. Both the quick and the thorough
// checks run; a tally that counts more volumes than it lists traps.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/raid_detect/structure_probes.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  --size;
  constexpr uint64_t kRecords = 2u << 20;
  constexpr uint64_t kArray = 64u << 20;
  static std::vector<uint8_t> array(kRecords);
  std::fill(array.begin(), array.end(), 0);
  uint64_t at = 0;
  for (size_t i = 0; i + 4 <= size && at < kRecords;) {
    at += (data[i] | uint64_t{data[i + 1]} << 8) * 512;
    const size_t length = std::min<size_t>(data[i + 2] | size_t{data[i + 3]} << 8, size - i - 4);
    if (at < kRecords) std::memcpy(array.data() + at, data + i + 4, std::min<uint64_t>(length, kRecords - at));
    at += length;
    i += 4 + length;
  }
  const ArrayReadFn read = [](uint64_t offset, uint32_t length, uint8_t* out) {
    if (offset > kArray || length > kArray - offset) return false;
    std::memset(out, 0, length);
    if (offset < kRecords)
      std::memcpy(out, array.data() + offset, std::min<uint64_t>(length, kRecords - offset));
    return true;
  };
  ArrayStartKind(ByteView(array.data(), 1024));
  for (bool thorough : {false, true}) {
    StructureTally tally;
    CheckArrayStructures(read, thorough, &tally);
    if (tally.volumes > tally.evidence.size()) abort();
  }
  return 0;
}

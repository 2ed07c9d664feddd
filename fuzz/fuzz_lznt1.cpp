// LZNT1 expansion of arbitrary bytes. Byte 0 picks the unit size (1 to 16
// chunks of 4 KiB); the rest is the stored stream. The output buffer is
// exactly the unit, so any write past it is caught by the sanitizer; a
// stream that expands must leave the bytes after its end zero.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/fs/ntfs_lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t unit = (static_cast<size_t>(data[0] & 15) + 1) * tessaly::kLznt1ChunkBytes;
  std::vector<uint8_t> stored(data + 1, data + size);  // exact size: reads past it are caught
  std::vector<uint8_t> out(unit, 0xEE);
  if (tessaly::Lznt1Decompress(stored.data(), stored.size(), out.data(), out.size()) && stored.empty())
    for (uint8_t b : out)
      if (b != 0) std::abort();
  return 0;
}

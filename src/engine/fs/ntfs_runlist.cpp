#include "engine/fs/ntfs_runlist.h"

namespace tessaly {

size_t DecodeRunList(ByteView bytes, std::vector<Extent>& runs, size_t maxRuns) {
  size_t added = 0;
  uint64_t lcn = 0;  // running start cluster; unsigned so a corrupt sum wraps, never traps
  size_t pos = 0;
  while (pos < bytes.size() && runs.size() < maxRuns) {
    const uint8_t header = bytes.U8(pos);
    if (header == 0) break;
    const size_t lengthSize = header & 0x0F;
    const size_t offsetSize = header >> 4;
    // A pair cut off by the end of the attribute is damage: stop there.
    if (!bytes.Has(pos + 1, lengthSize + offsetSize)) break;
    const uint64_t length = lengthSize <= 8 ? bytes.Le(pos + 1, lengthSize) : 0;
    Extent run;
    run.length = length;
    if (offsetSize == 0) {
      run.start = 0;  // sparse: no clusters on the device
    } else if (offsetSize <= 8) {
      uint64_t delta = bytes.Le(pos + 1 + lengthSize, offsetSize);
      if (offsetSize < 8 && (delta >> (8 * offsetSize - 1)) != 0) delta |= ~uint64_t{0} << (8 * offsetSize);
      lcn += delta;
      run.start = lcn;
    } else {
      run.start = lcn;  // offset field wider than any cluster number: stepped over
    }
    runs.push_back(run);
    ++added;
    pos += 1 + lengthSize + offsetSize;
  }
  return added;
}

}  // namespace tessaly

#include "engine/scan/chunk_read.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/device/device_info.h"
#include "engine/task/task_state.h"

namespace tessaly {
namespace {

// Logs a stretch of unreadable sectors: the device's read-failure line with
// its first offset and, for more than one sector, how many there are.
void LogBadStretch(const ScanContext& context, uint64_t first, uint64_t sectors) {
  if (sectors == 0) return;
  LogReadFailure(context.logWindow, "error", context.device->displayName, LogError, first);
  if (sectors > 1) {
    char text[96];
    std::snprintf(text, sizeof text, "%" PRIu64 " unreadable sectors from %" PRId64, sectors,
                  static_cast<int64_t>(first));
    Log(context.logWindow, "error", text, LogError);
  }
}

}  // namespace

// Fills `buffer` from `offset`. A read that fails (or stops short before the
// device's end) is done again sector by sector, so a bad sector costs only
// its own bytes; those left unreadable are zero and logged when they lie in
// the first `counted` bytes (the margin belongs to the next chunk).
ChunkRead ReadChunkSectorwise(const ScanContext& context, const DeviceReadFn& read, DeviceHandle& h, uint8_t* buffer,
                              uint32_t bufferSize, uint64_t offset, uint64_t counted, uint32_t sectorSize) {
  const uint32_t got = read(h, buffer, bufferSize, offset);
  if (got >= bufferSize) return ChunkRead::Read;
  std::memset(buffer + got, 0, bufferSize - got);
  const uint64_t deviceSize = context.device->sizeBytes;
  if (got > 0 && (deviceSize == 0 || offset + got >= deviceSize)) return ChunkRead::Read;  // the device ends here
  bool any = false;
  uint64_t badFirst = 0, badCount = 0;
  for (uint32_t at = got / sectorSize * sectorSize; at < bufferSize; at += sectorSize) {
    if (IsCancelRequested()) return ChunkRead::Cancelled;
    const uint32_t n = std::min(sectorSize, bufferSize - at);
    if (read(h, buffer + at, n, offset + at) > 0) {
      any = true;
    } else {
      std::memset(buffer + at, 0, n);
      if (at < counted) {
        if (badCount == 0) badFirst = offset + at;
        ++badCount;
        continue;
      }
    }
    LogBadStretch(context, badFirst, badCount);
    badCount = 0;
  }
  LogBadStretch(context, badFirst, badCount);
  return any || got > 0 ? ChunkRead::Read : ChunkRead::Unreadable;
}


}  // namespace tessaly

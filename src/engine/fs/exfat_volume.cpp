#include "engine/fs/exfat_volume.h"

#include <algorithm>
#include <cstring>

#include "engine/fs/fat_window.h"
#include "engine/util/bytes.h"

namespace tessaly::exfat {

bool Geometry::ClusterOffset(uint32_t c, uint64_t* offset) const {
  uint64_t rel = 0, abs = 0, end = 0;
  if (!CheckedMul(c, clusterSize, &rel) || !CheckedAdd(clusterBase, rel, &abs) ||
      !CheckedAdd(abs, clusterSize, &end))
    return false;
  if (end > partitionEnd) return false;
  *offset = abs;
  return true;
}

Geometry ReadGeometry(const MountContext& context) {
  Geometry g;
  if (context.partition == nullptr) return g;
  const PartitionInfo& p = *context.partition;
  g.clusterSize = p.clusterSize;
  g.clusterBase = p.clusterBase;
  g.fatOffset = p.firstTableOffset;
  g.fatBytes = p.recordSize;
  g.fatEntryCount = p.recordSize / 4;
  g.rootCluster = p.rootLocation;
  g.origin = p.origin;
  // The partition's own size bounds every read; a record without one falls
  // back on the device size.
  uint64_t size = p.sizeBytes;
  if (size == 0 && context.device != nullptr && context.device->sizeBytes > p.startOffset)
    size = context.device->sizeBytes - p.startOffset;
  g.partitionEnd = ByteRange{p.startOffset, size}.end();
  g.valid = IsPowerOfTwo(g.clusterSize) && g.clusterSize >= kMinClusterSize && g.clusterSize <= kMaxClusterSize &&
            size != 0;
  return g;
}

bool ChainsAllowed(uint8_t origin) {
  return origin == OriginTable || origin == OriginBootSector || origin == OriginNoBootSector ||
         origin == OriginQuickScan;
}

uint32_t FatEntry(MountContext& context, DeviceHandle& h, const Geometry& g, uint32_t c) {
  const uint64_t e = uint64_t{c} * 4;
  if (e + 4 > g.fatBytes) return 0;
  const uint64_t windowStart = e / kFatWindowBytes * kFatWindowBytes;
  // Only the part of the window that belongs to the FAT is held and read: a
  // small table costs a small read, not 2 MiB cleared for every chain.
  const uint64_t length = std::min<uint64_t>(kFatWindowBytes, g.fatBytes - windowStart);
  if (!context.fatCacheValid || context.fatCacheStart != windowStart || context.fatCache.size() != length) {
    // Not cleared first: the read below zero-fills what it cannot read.
    TakeFatWindow(context.fatCache, static_cast<size_t>(length));
    context.fatCache.SetSize(static_cast<size_t>(length));
    context.fatCacheStart = windowStart;
    context.fatCacheValid = true;
    uint64_t offset = 0;
    if (CheckedAdd(g.fatOffset, windowStart, &offset))
      ReadSpan(context, h, context.fatCache.data(), length, offset);
    else
      std::fill(context.fatCache.data(), context.fatCache.data() + context.fatCache.size(), 0);
  }
  return ByteView(context.fatCache.data(), context.fatCache.size()).U32(e - windowStart);
}

void ReadSpan(MountContext& context, DeviceHandle& h, uint8_t* out, uint64_t length, uint64_t offset) {
  uint64_t done = 0;
  while (done < length) {
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(kReadPieceBytes, length - done));
    uint64_t at = 0;
    if (!CheckedAdd(offset, done, &at)) {
      std::memset(out + done, 0, static_cast<size_t>(length - done));  // no such place on a device
      return;
    }
    ReadDeviceLogged(h, context.logWindow, out + done, piece, at);
    done += piece;
  }
}

}  // namespace tessaly::exfat

// exFAT free space: the allocation bitmap, bit n standing for cluster n + 2.
#include <algorithm>
#include <set>

#include "engine/fs/exfat_reader.h"
#include "engine/output/data_copy.h"
#include "engine/output/free_space_internal.h"
#include "engine/util/bytes.h"
#include "platform/platform_output.h"

namespace tessaly::freespace {

namespace {

constexpr uint8_t kBitmapEntryType = 0x81;

struct BitmapLocation {
  uint32_t firstCluster = 0;
  uint64_t length = 0;  // data length from the directory entry (0 when unknown)
};

// The allocation bitmap's entry in the root directory's first cluster: the
// first entry of type 0x81 (formatters put it second, at offset 32); when
// none is found, the first-cluster field of the second entry.
BitmapLocation FindBitmap(const ByteView& root) {
  for (size_t at = 0; at + 32 <= root.size(); at += 32) {
    const uint8_t type = root.U8(at);
    if (type == 0) break;  // end of the directory
    if (type == kBitmapEntryType) return BitmapLocation{root.U32(at + 20), root.U64(at + 24)};
  }
  return BitmapLocation{root.U32(52), 0};
}

}  // namespace

bool ExtractExfat(MountContext& context, DeviceHandle& h, const std::string& path, uint8_t mode, bool overwrite,
                  FreeSpaceStats& stats) {
  const PartitionInfo& p = *context.partition;
  const uint64_t clusterSize = p.clusterSize;
  if (!SaneClusterSize(clusterSize)) return false;
  // Clusters of the heap, numbered from 2; the bitmap has one bit per cluster.
  uint64_t heapStart = 0;
  if (!CheckedAdd(p.clusterBase, 2 * clusterSize, &heapStart)) return false;
  const uint64_t clusterCount = ClustersInside(context, heapStart, clusterSize);

  std::vector<uint8_t> cluster(static_cast<size_t>(clusterSize), 0);
  uint64_t rootOffset = 0;
  if (!CheckedMul(p.rootLocation, clusterSize, &rootOffset) || !CheckedAdd(p.clusterBase, rootOffset, &rootOffset))
    return false;
  ReadDeviceLogged(h, context.logWindow, cluster.data(), static_cast<uint32_t>(clusterSize), rootOffset);
  const BitmapLocation bitmap = FindBitmap(ByteView(cluster.data(), cluster.size()));

  const int out = CreateOutput(context, path, overwrite);
  if (out < 0) return false;

  // The bitmap's clusters: its FAT chain, or the clusters that follow its first
  // one when the chain is shorter than the bits the volume needs.
  const uint64_t bitmapBytes = (clusterCount + 7) / 8;
  const uint64_t neededClusters = std::max<uint64_t>(1, (bitmapBytes + clusterSize - 1) / clusterSize);
  std::set<uint64_t> guard;
  ClusterChain chain = WalkExfatChain(context, h, bitmap.firstCluster, guard, neededClusters);
  if (chain.size() < neededClusters && bitmap.firstCluster >= 2) {
    chain.clear();
    for (uint64_t i = 0; i < neededClusters; ++i) {
      const uint64_t c = uint64_t{bitmap.firstCluster} + i;
      uint64_t offset = 0;
      if (!CheckedMul(c, clusterSize, &offset) || !CheckedAdd(p.clusterBase, offset, &offset)) break;
      chain.push_back(offset);
    }
  }
  SendProgressRange(context.progressWindow, chain.size() * clusterSize);

  FreeClusterWriter writer(context, h, out, clusterSize, mode, stats);
  bool ok = true;
  uint64_t base = 0;
  for (uint64_t offset : chain) {
    // The runs read so far are written first: the bitmap is read with
    // nothing else reading, and its log lines follow theirs.
    if (!writer.Settle()) {
      ok = false;
      break;
    }
    ReadDeviceLogged(h, context.logWindow, cluster.data(), static_cast<uint32_t>(clusterSize), offset);
    const bool walked = ScanBitmapCluster(context, cluster.data(), clusterSize, base, clusterCount, [&](uint64_t n) {
      // Bit n stands for cluster n + 2; mode 1 places it at n cluster sizes.
      return writer.Add(heapStart + n * clusterSize, n);
    });
    if (!walked) {
      if (IsCancelRequested()) stats.cancelled = true;
      else ok = false;
      break;
    }
    base += clusterSize * 8;
    if (base >= clusterCount) break;
  }
  ok = writer.Flush() && ok;
  ok = platform::CloseOutput(out) && ok;
  return ok;
}

}  // namespace tessaly::freespace

// The file allocation table (32-, 16- or 12-bit entries): entries through a
// moving 2 MiB window, chains, and reading a chain's clusters.
#include <algorithm>
#include <cstring>

#include "engine/fs/chain_cycle.h"
#include "engine/fs/fat_internal.h"
#include "engine/fs/fat_window.h"

namespace tessaly {

namespace {

constexpr uint64_t kFatWindow = 2 * 1024 * 1024;
// First value that ends a chain: the end-of-chain marks (and anything above,
// which no valid cluster number reaches).
constexpr uint32_t kFat32ChainEnd = 0x0FFFFFF8;
constexpr uint32_t kFat16ChainEnd = 0xFFF8;
constexpr uint32_t kFat12ChainEnd = 0xFF8;

uint32_t ChainEnd(const MountContext& context) {
  return fat::IsFat12(context) ? kFat12ChainEnd : fat::IsFat16(context) ? kFat16ChainEnd : kFat32ChainEnd;
}

}  // namespace

uint64_t FatClusterOffset(const PartitionInfo& partition, uint32_t cluster) {
  uint64_t product = 0, offset = 0;
  if (!CheckedMul(cluster, partition.clusterSize, &product) || !CheckedAdd(partition.clusterBase, product, &offset))
    return UINT64_MAX;
  return offset;
}

uint32_t FatEntryCountOf(const PartitionInfo& partition) {
  // FAT12 packs two entries into three bytes.
  if (partition.fsName == "FAT12") return static_cast<uint32_t>(uint64_t{partition.recordSize} * 2 / 3);
  return partition.fsName == "FAT16" ? partition.recordSize / 2 : partition.recordSize / 4;
}

uint32_t FatEntry(MountContext& context, DeviceHandle& h, uint32_t cluster) {
  if (context.partition == nullptr) return 0;
  const bool fat12 = fat::IsFat12(context);
  const bool fat16 = fat::IsFat16(context);
  // A FAT12 entry is 12 bits at byte 1.5 x cluster: the two bytes there
  // hold it in their low 12 bits (even cluster) or their high 12 (odd).
  const uint64_t e = fat12 ? uint64_t{cluster} + cluster / 2 : fat16 ? uint64_t{cluster} * 2 : uint64_t{cluster} * 4;
  const uint64_t width = fat16 ? 2 : 4;
  // Entries past the table's size are not entries: no chain reaches them.
  const uint64_t fatBytes = context.partition->recordSize;
  if (e + width > fatBytes) return 0;
  // Entries past the device end are not on the device: they read as zero
  // (as a read there gives), and the window never reaches past the end.
  const uint64_t tableStart = context.partition->firstTableOffset;
  const uint64_t deviceBytes = context.device != nullptr ? context.device->sizeBytes : 0;
  uint64_t entryEnd = 0;
  if (deviceBytes != 0 && (!CheckedAdd(tableStart, e + width, &entryEnd) || entryEnd > deviceBytes))
    return 0;
  if (!context.fatCacheValid || e < context.fatCacheStart || e + width > context.fatCacheStart + context.fatCache.size()) {
    // The window covers 2 MiB of the table, or what is left of it: a small
    // table costs a small read, not 2 MiB cleared and read for every chain.
    // A FAT12 window takes one byte more, so an entry that starts at its
    // last byte is whole in it.
    context.fatCacheStart = e & ~(kFatWindow - 1);
    uint64_t length = std::min(kFatWindow + (fat12 ? 1 : 0), fatBytes - context.fatCacheStart);
    if (deviceBytes != 0) length = std::min(length, deviceBytes - tableStart - context.fatCacheStart);
    // Not cleared first: the logged read zero-fills what it cannot read, and
    // a window kept from an earlier operation is reused, not allocated again.
    TakeFatWindow(context.fatCache, static_cast<size_t>(length));
    context.fatCache.SetSize(static_cast<size_t>(length));
    context.fatCacheValid = true;
    uint64_t offset = 0;
    if (CheckedAdd(context.partition->firstTableOffset, context.fatCacheStart, &offset)) {
      fat::ReadLogged(context, h, context.fatCache.data(), static_cast<uint32_t>(length), offset);
    } else {
      std::fill(context.fatCache.data(), context.fatCache.data() + context.fatCache.size(), 0);
      LogReadFailure(context.logWindow, "error", DeviceLogName(context.device), LogError, context.partition->firstTableOffset);
    }
  }
  ByteView window(context.fatCache.data(), context.fatCache.size());
  const size_t at = static_cast<size_t>(e - context.fatCacheStart);
  if (fat12) return (cluster & 1) != 0 ? window.U16(at) >> 4 : window.U16(at) & 0x0FFFu;
  return fat16 ? window.U16(at) : window.U32(at);
}

void ReleaseFatCache(MountContext& context) {
  ParkFatWindow(context.fatCache);
  context.fatCacheStart = 0;
  context.fatCacheValid = false;
}

ClusterChain WalkChain(MountContext& context, DeviceHandle& h, uint32_t firstCluster, std::set<uint64_t>& guard,
                       uint64_t maxClusters) {
  ClusterChain chain;
  if (context.partition == nullptr || context.partition->origin == OriginFatDirs) return chain;
  const uint32_t end = ChainEnd(context);
  uint32_t c = firstCluster;
  // Every step adds a new cluster to the guard, so the walk ends within the
  // FAT entry count even on a cyclic table.
  while (c >= 2 && c < context.fatEntryCount && chain.size() < maxClusters) {
    const uint64_t offset = FatClusterOffset(*context.partition, c);
    if (offset == UINT64_MAX || !guard.insert(offset).second) break;
    chain.push_back(offset);
    c = FatEntry(context, h, c);
    if (c >= end) break;
  }
  return chain;
}

ClusterChain NodeClusterChain(MountContext& context, DeviceHandle& h, const ClusterNode& node) {
  if (context.partition == nullptr || context.partition->clusterSize == 0) return {};
  context.fatEntryCount = FatEntryCountOf(*context.partition);
  const uint64_t cs = context.partition->clusterSize;
  uint64_t clusters = node.size / cs + (node.size % cs != 0 ? 1 : 0);
  if (clusters == 0) clusters = 1;
  // No visited set (a set insert per cluster costs more than copying the
  // data): the walk is bounded by the clusters the size needs and by the
  // FAT's entry count, and a cycle is cut at checkpoints and at the end.
  ClusterChain chain;
  if (context.partition->origin == OriginFatDirs) return chain;
  const uint32_t end = ChainEnd(context);
  const uint64_t limit = std::min<uint64_t>(clusters, context.fatEntryCount);
  CycleCheckpoint checkpoint;
  uint32_t c = node.firstCluster;
  while (c >= 2 && c < context.fatEntryCount && chain.size() < limit) {
    const uint64_t offset = FatClusterOffset(*context.partition, c);
    if (offset == UINT64_MAX) break;
    chain.push_back(offset);
    if (checkpoint.Reached(chain)) return chain;
    c = FatEntry(context, h, c);
    if (c >= end) break;
  }
  CutAtFirstRepeat(chain);
  return chain;
}

bool NodeRisingChainRuns(MountContext& context, DeviceHandle& h, const ClusterNode& node,
                         std::vector<ByteRange>* runs, uint64_t* clusters) {
  runs->clear();
  *clusters = 0;
  if (context.partition == nullptr || context.partition->clusterSize == 0) return true;
  if (context.partition->origin == OriginFatDirs) return true;
  context.fatEntryCount = FatEntryCountOf(*context.partition);
  const uint64_t cs = context.partition->clusterSize;
  uint64_t needed = node.size / cs + (node.size % cs != 0 ? 1 : 0);
  if (needed == 0) needed = 1;
  // The same bounds as NodeClusterChain: the clusters the size needs and
  // the FAT's entry count.
  const uint64_t limit = std::min<uint64_t>(needed, context.fatEntryCount);
  const uint32_t end = ChainEnd(context);
  uint64_t count = 0;
  uint32_t previous = 0;
  uint32_t c = node.firstCluster;
  while (c >= 2 && c < context.fatEntryCount && count < limit) {
    if (c <= previous) {
      runs->clear();
      return false;  // turns back: it may repeat
    }
    const uint64_t offset = FatClusterOffset(*context.partition, c);
    if (offset == UINT64_MAX) break;
    if (!runs->empty() && runs->back().end() == offset) {
      runs->back().size += cs;
    } else {
      runs->push_back(ByteRange{offset, cs});
    }
    ++count;
    previous = c;
    c = FatEntry(context, h, c);
    if (c >= end) break;
  }
  *clusters = count;
  return true;
}

namespace fat {

void ReadLogged(MountContext& context, DeviceHandle& h, uint8_t* dst, uint32_t length, uint64_t offset) {
  if (length > 0) ReadDeviceLogged(h, context.logWindow, dst, length, offset);
}

std::vector<uint8_t> ReadChain(MountContext& context, DeviceHandle& h, const ClusterChain& chain) {
  const uint32_t cs = context.partition->clusterSize;
  std::vector<uint8_t> buffer(chain.size() * cs, 0);
  size_t i = 0;
  while (i < chain.size()) {
    size_t j = i + 1;
    while (j < chain.size() && chain[j] == chain[j - 1] + cs) ++j;
    uint8_t* dst = buffer.data() + i * cs;
    const uint32_t length = static_cast<uint32_t>((j - i) * cs);  // at most the directory limit
    if (ReadDevice(h, dst, length, chain[i]) == 0) {
      // Read the clusters one by one so each failure is logged at its own offset.
      for (size_t k = i; k < j; ++k) ReadLogged(context, h, buffer.data() + k * cs, cs, chain[k]);
    }
    i = j;
  }
  return buffer;
}

ClusterChain DirectoryChain(MountContext& context, DeviceHandle& h, uint32_t firstCluster) {
  const uint64_t limit = kFatDirectoryLimit / context.partition->clusterSize;
  ClusterChain chain = WalkChain(context, h, firstCluster, context.visited, limit + 1);
  if (chain.size() > limit) chain.clear();
  return chain;
}

}  // namespace fat

}  // namespace tessaly

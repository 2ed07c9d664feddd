// Cluster chains of the exFAT reader: the FAT walk and the data location of a
// node for saving and viewing.
#include <algorithm>

#include "engine/fs/chain_cycle.h"
#include "engine/fs/exfat_reader.h"
#include "engine/fs/exfat_volume.h"

namespace tessaly {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFF;

ClusterChain FollowChain(MountContext& context, DeviceHandle& h, const exfat::Geometry& g, uint32_t first,
                       std::set<uint64_t>& guard, uint64_t maxClusters) {
  ClusterChain chain;
  if (!g.valid || !exfat::ChainsAllowed(g.origin)) return chain;
  uint32_t c = first;
  while (chain.size() < maxClusters) {
    if (c < 2 || c >= g.fatEntryCount) break;
    uint64_t offset = 0;
    if (!g.ClusterOffset(c, &offset)) break;  // a chain never leaves the partition
    if (!guard.insert(offset).second) break;
    chain.push_back(offset);
    c = exfat::FatEntry(context, h, g, c);
    if (c == kEndOfChain) break;
  }
  return chain;
}

// FollowChain without a visited set, for data chains of up to millions of
// clusters: bounded by `maxClusters` and the FAT's entry count, a cycle cut
// at checkpoints and at the end.
ClusterChain FollowChainUnguarded(MountContext& context, DeviceHandle& h, const exfat::Geometry& g, uint32_t first,
                                  uint64_t maxClusters) {
  ClusterChain chain;
  if (!g.valid || !exfat::ChainsAllowed(g.origin)) return chain;
  const uint64_t limit = std::min<uint64_t>(maxClusters, g.fatEntryCount);
  CycleCheckpoint checkpoint;
  uint32_t c = first;
  while (chain.size() < limit) {
    if (c < 2 || c >= g.fatEntryCount) break;
    uint64_t offset = 0;
    if (!g.ClusterOffset(c, &offset)) break;  // a chain never leaves the partition
    chain.push_back(offset);
    if (checkpoint.Reached(chain)) return chain;
    c = exfat::FatEntry(context, h, g, c);
    if (c == kEndOfChain) break;
  }
  CutAtFirstRepeat(chain);
  return chain;
}

// The clusters that follow `first` contiguously, enough for `size` bytes,
// cut at the partition end.
ClusterChain ContiguousChain(const exfat::Geometry& g, uint32_t first, uint64_t size) {
  ClusterChain chain;
  const uint64_t needed = size / g.clusterSize + (size % g.clusterSize != 0);
  for (uint64_t i = 0; i < needed; ++i) {
    const uint64_t c = uint64_t{first} + i;
    uint64_t offset = 0;
    if (c > UINT32_MAX || !g.ClusterOffset(static_cast<uint32_t>(c), &offset)) break;
    chain.push_back(offset);
  }
  return chain;
}

}  // namespace

ClusterChain WalkExfatChain(MountContext& context, DeviceHandle& h, uint32_t firstCluster, std::set<uint64_t>& guard,
                            uint64_t maxClusters) {
  return FollowChain(context, h, exfat::ReadGeometry(context), firstCluster, guard, maxClusters);
}

namespace {

// The partition's geometry with its end also cut at the device end: a boot
// sector may claim far more sectors than the device has, data past the device
// end cannot be read, and a chain reaching there would only grow with the
// size an entry claims.
exfat::Geometry DataGeometry(const MountContext& context) {
  exfat::Geometry g = exfat::ReadGeometry(context);
  if (context.device != nullptr && context.device->sizeBytes != 0)
    g.partitionEnd = std::min(g.partitionEnd, context.device->sizeBytes);
  return g;
}

bool IsContiguousData(const ClusterNode& node) {
  // Contiguous data is marked by both stream flags: allocation possible and no FAT chain.
  const uint8_t bothFlags = kExfatAllocationPossible | kExfatNoFatChain;
  return (node.flags & bothFlags) == bothFlags;
}

}  // namespace

ClusterChain ExfatDataChain(MountContext& context, DeviceHandle& h, const ClusterNode& node, bool followFat) {
  const exfat::Geometry g = DataGeometry(context);
  if (!g.valid || node.firstCluster < 2 || node.size == 0) return {};
  const uint64_t needed = node.size / g.clusterSize + (node.size % g.clusterSize != 0);
  const uint8_t kind = node.Kind();
  if (followFat && !IsContiguousData(node) && (kind == File || kind == Directory)) {
    ClusterChain chain = FollowChainUnguarded(context, h, g, node.firstCluster, needed);
    if (chain.size() >= needed) return chain;
    // A broken or freed chain: the data most likely follows the first cluster.
  }
  return ContiguousChain(g, node.firstCluster, node.size);
}

bool ExfatDataIsContiguous(const ClusterNode& node, bool followFat) {
  const uint8_t kind = node.Kind();
  return !followFat || IsContiguousData(node) || (kind != File && kind != Directory);
}

ByteRange ExfatContiguousRange(const MountContext& context, const ClusterNode& node) {
  const exfat::Geometry g = DataGeometry(context);
  if (!g.valid || node.firstCluster < 2 || node.size == 0) return {};
  uint64_t first = 0;
  if (!g.ClusterOffset(node.firstCluster, &first)) return {};
  const uint64_t needed = node.size / g.clusterSize + (node.size % g.clusterSize != 0);
  // The same clusters ContiguousChain lists: whole clusters inside the
  // partition, with cluster numbers that fit in 32 bits.
  const uint64_t inside = (g.partitionEnd - first) / g.clusterSize;
  const uint64_t byNumber = uint64_t{UINT32_MAX} - node.firstCluster + 1;
  const uint64_t count = std::min({needed, inside, byNumber});
  return ByteRange{first, count * g.clusterSize};
}

}  // namespace tessaly

// The FAT32 and FAT16 reader: mounts a partition from raw sectors into the
// context's cluster-keyed tree (live and deleted entries), and gives file
// saving and the viewers a file's cluster chain.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/fs/file_tree.h"
#include "engine/util/bytes.h"
#include "engine/util/limits.h"

namespace tessaly {

// Directory contents are read in one buffer of at most this many bytes.
constexpr uint64_t kFatDirectoryLimit = limits::kFatDirectoryBytes;

// Mount the context's partition. The tree, the counters and the log lines
// are the result; the status says whether a tree was made and why not.
MountStatus MountFat32(MountContext& context);
MountStatus MountFat16(MountContext& context);

// Absolute byte offset of cluster `c` of the context's partition
// (cluster-0 offset + c x cluster size); UINT64_MAX when it does not fit.
uint64_t FatClusterOffset(const PartitionInfo& partition, uint32_t cluster);

// FAT entries a partition's table holds: FAT size / 4 (FAT32) or / 2 (FAT16).
uint32_t FatEntryCountOf(const PartitionInfo& partition);

// The FAT entry of a cluster, read through the context's moving 2 MiB window
// on the first FAT. `h` must be open on the context's device. A failed read
// is logged and yields zero entries.
uint32_t FatEntry(MountContext& context, DeviceHandle& h, uint32_t cluster);

// Frees the FAT window.
void ReleaseFatCache(MountContext& context);

// The chain of `firstCluster`: one absolute offset per cluster in file order.
// Stops at a cluster already in `guard` and adds every cluster it takes;
// stops at a cluster number below 2 or at/over the context's FAT entry count
// and at an end-of-chain mark; takes at most `maxClusters` clusters. Empty on
// partitions rebuilt from directories alone (no FAT).
ClusterChain WalkChain(MountContext& context, DeviceHandle& h, uint32_t firstCluster,
                       std::set<uint64_t>& guard, uint64_t maxClusters = UINT64_MAX);

// The chain of a node's data for saving and viewing, with a fresh guard, so
// clusters read by the mount or an earlier save do not shorten it; at most
// enough clusters to hold the node's size (one for an empty size).
ClusterChain NodeClusterChain(MountContext& context, DeviceHandle& h, const ClusterNode& node);
// The same walk for the usual chain, whose cluster numbers only rise: no
// cluster can come twice, so no cycle check and no list of every cluster is
// needed. Gives the chain as runs of adjacent clusters and its length in
// clusters; false (nothing given) when the chain turns back, for
// NodeClusterChain to walk.
bool NodeRisingChainRuns(MountContext& context, DeviceHandle& h, const ClusterNode& node,
                         std::vector<ByteRange>* runs, uint64_t* clusters);

// Parses one directory's bytes into children of `directory`; `dirCluster`
// becomes the children's parentCluster. Subdirectories are read and parsed
// in turn (iteratively, not by recursion). `h` must be open on the device.
void ParseDirectory(MountContext& context, DeviceHandle& h, ClusterNode& directory, const uint8_t* buffer,
                    size_t length, uint32_t dirCluster);

}  // namespace tessaly

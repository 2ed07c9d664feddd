// The exFAT reader: mounts an exFAT partition from raw sectors into the
// cluster-keyed tree, live and deleted entries alike, and tells where the data
// of a node lies.
#pragma once

#include "engine/util/bytes.h"

#include <cstdint>
#include <set>

#include "engine/device/device_info.h"
#include "engine/fs/file_tree.h"

namespace tessaly {

// Mounts context.partition of context.device: resets the context, reads the
// root directory and every directory below it, and finishes the tree. Logs
// open and read failures to context.logWindow and reports progress to
// context.progressWindow. Partitions of origin 0, 1 or 8 only; any other
// origin (or a geometry that cannot be an exFAT volume) yields NoTree.
MountStatus MountExfat(MountContext& context);

// Reads the directory whose entry table starts at `cluster` (through the FAT
// chain) into children of `directory`, and every directory below it. Used by
// the mount; the device must be open in `h`.
void ReadExfatDirectory(MountContext& context, DeviceHandle& h, ClusterNode& directory, uint32_t cluster);

// The FAT chain from `firstCluster` as absolute byte offsets, one per
// cluster. Stops at a cluster below 2, at or beyond the FAT entry count, lying
// outside the partition, already in `guard` (each cluster taken is added), at
// an end-of-chain entry, or after `maxClusters` clusters. Empty for origins
// other than 0, 1, 2 and 8.
ClusterChain WalkExfatChain(MountContext& context, DeviceHandle& h, uint32_t firstCluster,
                            std::set<uint64_t>& guard, uint64_t maxClusters = UINT64_MAX);

// Where the data of `node` lies, as the clusters that hold its first
// node.size bytes (never beyond the partition end):
//   - followFat and a live file or directory whose stream flags are not both
//     set (allocation possible + no FAT chain): its FAT chain, walked with a
//     guard of its own; when that chain is shorter than the data, the
//     clusters that follow the first one instead;
//   - otherwise (deleted entries, contiguous data, or followFat false): the
//     clusters that follow the first cluster contiguously.
// Empty when the first cluster is below 2 or the size is 0.
ClusterChain ExfatDataChain(MountContext& context, DeviceHandle& h, const ClusterNode& node, bool followFat = true);

// True when ExfatDataChain would give the clusters that follow the first one
// (no FAT chain is walked for this node and these options).
bool ExfatDataIsContiguous(const ClusterNode& node, bool followFat);

// Those contiguous clusters as one byte range, without listing them one by
// one: the first cluster's offset and whole clusters for node.size bytes, cut
// at the partition (and device) end. Empty when ExfatDataChain would be.
ByteRange ExfatContiguousRange(const MountContext& context, const ClusterNode& node);

}  // namespace tessaly

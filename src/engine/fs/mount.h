// One entry point for mounting a partition: picks the reader by the
// partition's file-system name, so the command line, saving and the desktop
// program mount the same way.
#pragma once

#include <string>

#include "engine/device/partition_info.h"
#include "engine/fs/file_tree.h"
#include "engine/fs/node_ref.h"

namespace tessaly {

struct DeviceInfo;

// True for the file systems a reader exists for: "NTFS", "FAT32", "FAT16",
// "EXFAT", and "FILETYPE" (the carved-files tree).
bool IsMountableFileSystem(const std::string& fsName);

// True when a mount of this file system fills the record-keyed tree (NTFS);
// otherwise the cluster-keyed tree is used.
bool UsesRecordTree(const std::string& fsName);

// What the file system of a partition allows; the front ends ask these
// instead of testing the file-system name themselves.
bool CanMount(const PartitionInfo& partition);
// True when the partition's files can be browsed: a file system CanMount
// reads, or the carved-files pseudo-partition ("FILETYPE"), whose tree is
// built from the carver's hits.
bool HasFileTree(const PartitionInfo& partition);
// FAT32 and FAT16 offer the choice of following deleted directories in detail
// (the "loop processing" option) before a mount.
bool HasFatLoopOption(const PartitionInfo& partition);
// Live FAT-family files are read through their cluster chains on partitions
// from a table or rebuilt from a boot sector (origins 0, 1, 2).
bool FollowsChains(const PartitionInfo& partition);
// The settings byte a fresh mount starts with: every bit set, except bit 2
// (follow chains) for partitions whose chains are not trusted.
uint8_t InitialSettingsByte(const PartitionInfo& partition);
// The save-options byte: bit 0 skip existing names, bit 1 do not repair
// damaged names, bit 2 follow chains as above.
uint8_t SaveOptionsFor(const PartitionInfo& partition, bool skipExisting, bool noRepair);
// A filter date bound from "year-month-day" in the form the partition's tree
// compares (packed FAT dates or FILETIMEs); false leaves *bound unchanged.
bool FilterDateBound(const PartitionInfo& partition, const std::string& text, bool upper, uint64_t* bound);
// True when free space can be extracted from the partition (its allocation
// map is read: NTFS, FAT32, FAT16, exFAT).
bool HasFreeSpaceMap(const PartitionInfo& partition);
// The partition's MFT record count for the properties list (read from the
// device for NTFS), 0 for every other file system or when it cannot be read.
uint32_t MftRecordCountOf(DeviceInfo& device, const PartitionInfo& partition);
// The tree a mount of this partition fills.
TreeForm TreeFormOf(const PartitionInfo& partition);

// Mounts context.partition of context.device with the reader of its file
// system. The context is reset first (also when no reader fits). When no tree
// was made, *reason (if given) says why in one line; on Done and Cancelled it
// is left empty.
MountStatus MountPartition(MountContext& context, std::string* reason = nullptr);

}  // namespace tessaly

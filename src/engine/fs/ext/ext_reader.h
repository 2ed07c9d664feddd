// Reading ext2, ext3 and ext4 volumes into the record-keyed tree: a node per
// name, keyed by its directory's inode number, whose record offset is where
// the inode it was read through lies (its table, or a journal copy of it).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/fs/ext/ext_volume.h"
#include "engine/fs/file_tree.h"

namespace tessaly {

MountStatus MountExt(MountContext& context);

// Opens the ext volume of context.partition on an open device: reads go to
// the partition's bytes, log lines to the context's log. Null when it
// cannot be read as ext.
std::unique_ptr<ExtVolume> OpenExtVolume(MountContext& context, DeviceHandle& h);

// Where the bytes of a node of an ext tree lie: its inode is read again from
// the node's record offset and its block map or extent tree followed.
struct ExtFileData {
  uint64_t size = 0;
  uint64_t blockSize = 0;
  uint64_t volumeStart = 0;            // absolute offset of block 0
  std::vector<ExtRun> runs;            // in logical order; gaps are holes
  std::vector<uint8_t> inlineBytes;    // data kept in the inode itself
  bool inInode = false;                // the data is inlineBytes
  std::string problem;                 // why the data is missing or partial
  bool ok = true;
};
ExtFileData ReadExtFileData(MountContext& context, DeviceHandle& h, const RecordNode& node);

// FILETIME (100 ns since 1601) of a Unix time with nanoseconds.
uint64_t ExtFileTime(int64_t seconds, uint32_t nanoseconds);

}  // namespace tessaly

// Shared pieces of the FAT32/FAT16/FAT12 reader's source files.
#pragma once

#include <string>
#include <vector>

#include "engine/device/device_log.h"
#include "engine/fs/fat_reader.h"
#include "engine/util/bytes.h"

namespace tessaly::fat {

inline bool IsFat12(const MountContext& context) {
  return context.partition != nullptr && context.partition->fsName == "FAT12";
}

// FAT16 and FAT12 keep their root directory in a fixed region before
// cluster 2 and are read alike but for the width of their FAT entries.
inline bool IsFat16(const MountContext& context) {
  return context.partition != nullptr && (context.partition->fsName == "FAT16" || IsFat12(context));
}

// Reads `length` bytes at `offset` into `dst`, which is zero-filled first; a
// failed read is logged and leaves zeros.
void ReadLogged(MountContext& context, DeviceHandle& h, uint8_t* dst, uint32_t length, uint64_t offset);

// The clusters of `chain` read one after the other into one buffer;
// neighbouring clusters are read together.
std::vector<uint8_t> ReadChain(MountContext& context, DeviceHandle& h, const ClusterChain& chain);

// The chain of a directory; empty when it is empty or longer than the
// directory limit. Clusters it takes join the mount's visited set.
ClusterChain DirectoryChain(MountContext& context, DeviceHandle& h, uint32_t firstCluster);

}  // namespace tessaly::fat

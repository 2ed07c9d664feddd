// Free-space extraction: every cluster that a partition's allocation
// structure marks free, copied into one output file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/fs/file_tree.h"

namespace tessaly {

enum FreeSpaceMode : uint8_t {
  FreeSpacePacked = 0,      // free clusters back to back, in allocation-structure order
  FreeSpaceKeepLayout = 1,  // each free cluster at its own cluster position
};

struct FreeSpaceStats {
  uint64_t clustersCopied = 0;
  uint64_t bytesWritten = 0;
  bool cancelled = false;
};

// Extracts the free space of context.partition on context.device (the
// allocation map its file-system row names: NTFS's $Bitmap, the first FAT,
// exFAT's allocation bitmap) into `outputPath`. Only clusters that exist on
// the volume are copied. The output is created new; an existing file is
// replaced only with `overwrite`. Returns false when the device or the
// output cannot be opened, the allocation structure cannot be found, or the
// file system is another one;
// true when the walk reached its end or was cancelled (stats->cancelled).
bool ExtractFreeSpace(MountContext& context, const std::string& outputPath, uint8_t mode, bool overwrite = false,
                      FreeSpaceStats* stats = nullptr);

}  // namespace tessaly

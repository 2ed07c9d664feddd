// Builds the carved-files tree of a mounted "FILETYPE" partition from the
// device's carved hits.
#pragma once

#include "engine/fs/file_tree.h"

namespace tessaly {

constexpr uint32_t kCarvedFilesPerFolder = 1000;

// Resets the context, then fills context.carvedTree: "Root" holding one
// folder per type and group of at most 1000 files ("JPG0", "JPG1", ...),
// files named "0.JPG" to "999.JPG" (the extended types' folders after the
// table's). Sizes are the ones the hits recorded (read from each file's
// structure; sizeFromStructure is set), else the distance to the next hit
// or, for the last hit, to the end of the partition's range. Progress: the number of hits, one step per hit.
// Returns Done (an empty "Root" when nothing was carved) or Cancelled (the
// tree still holds what was built).
MountStatus BuildCarvedTree(MountContext& context);

}  // namespace tessaly

// Decoding of NTFS run lists (mapping pairs).
#pragma once

#include <cstddef>
#include <vector>

#include "engine/fs/file_tree.h"
#include "engine/util/bytes.h"

namespace tessaly {

// Upper bound on the runs one parse collects, so a crafted record set
// cannot make the run list grow without bound.
constexpr size_t kMaxRunsPerParse = 1u << 20;

// Appends the runs of the run list in `bytes` (up to its 0 terminator or the
// end of `bytes`) to `runs`. Length and offset fields of 1 to 8 bytes are
// decoded; an offset of 0 bytes marks a sparse run (start 0). Returns the
// number of runs appended.
size_t DecodeRunList(ByteView bytes, std::vector<Extent>& runs, size_t maxRuns = kMaxRunsPerParse);

}  // namespace tessaly

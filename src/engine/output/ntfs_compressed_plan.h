// The plan of an NTFS file stored in compression units: each unit of
// 2^shift clusters is stored raw when its runs fill it, as LZNT1 when part
// of it is unallocated, and is zeros when none of it is allocated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fs/file_tree.h"
#include "engine/output/data_copy.h"

namespace tessaly {

// Largest compression unit read: 16 clusters of 2 MiB. Windows writes units
// of 16 clusters of at most 4 KiB; a larger claim is damage, and a unit is
// held in memory whole while it is expanded.
constexpr uint64_t kMaxCompressionUnitBytes = uint64_t{32} << 20;

// Appends the first `size` bytes of the compressed data described by `runs`
// (start 0: unallocated) to `plan`. Clusters are at `partitionStart` +
// cluster × `clusterSize`. A run list that ends inside a unit leaves the
// rest of that unit unallocated. False, with *problem set and nothing
// appended, when the unit is larger than kMaxCompressionUnitBytes or a
// cluster address does not fit in 64 bits.
bool PlanCompressedRuns(const std::vector<Extent>& runs, uint64_t clusterSize, uint8_t shift, uint64_t partitionStart,
                        uint64_t size, DataPlan& plan, std::string* problem);

}  // namespace tessaly

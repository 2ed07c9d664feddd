// The real size of a carved file, read from the format's own structure: the
// walk starts at the hit and follows the format's segments, chunks, boxes or
// tables to the file's end. Every walk is bounded (a size cap, a step cap,
// reads of at most WalkReader::kMaxViewBytes at a time); structure that is
// broken, implausible or runs past the device end gives 0, and the hit keeps
// the rule for files without a recorded size (up to the next hit).
#pragma once

#include <cstdint>

#include "engine/scan/carve_walk_reader.h"

namespace tessaly {

// No measured file is larger than this; a walk that would go past it fails.
constexpr uint64_t kWalkMaxFileBytes = uint64_t{64} * 1024 * 1024 * 1024;
// Formats whose end is found by searching (a trailer, a closing element)
// are searched this far at most.
constexpr uint64_t kWalkMaxSearchBytes = uint64_t{256} * 1024 * 1024;
// Formats walked record by record stop after this many records.
constexpr uint32_t kWalkMaxSteps = 1u << 20;

// The size of the file of type `type` (a FileTypeId) starting at `offset`,
// or 0 when its structure cannot be followed to a plausible end.
uint64_t MeasureCarvedFile(WalkReader& reader, uint64_t offset, uint32_t type);

}  // namespace tessaly

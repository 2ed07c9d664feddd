// Reading one chunk of a scan or a carving run so that a bad sector costs
// only its own bytes: a failed read is done again sector by sector, the
// sectors that still fail are zeros and are logged with their offsets.
#pragma once

#include <cstdint>

#include "engine/device/read_ahead.h"
#include "engine/scan/scan_result.h"

namespace tessaly {

struct DeviceHandle;

enum class ChunkRead { Read, Unreadable, Cancelled };

// Fills `bufferSize` bytes of `buffer` from `offset`. Bad sectors in the
// first `counted` bytes are logged (the rest of the buffer is a margin that
// belongs to the next chunk). Unreadable when nothing at all could be read;
// Cancelled when the operator stopped the retries.
ChunkRead ReadChunkSectorwise(const ScanContext& context, const DeviceReadFn& read, DeviceHandle& h, uint8_t* buffer,
                              uint32_t bufferSize, uint64_t offset, uint64_t counted, uint32_t sectorSize);

// A chunk read ahead: its unreadable sectors logged as ReadChunkSectorwise
// logs them, and its outcome.
ChunkRead TakeChunkRead(const ScanContext& context, const Piece& piece);

}  // namespace tessaly

/*
 * Turns the outcome of a sector-by-sector read, done here on the spot or earlier by a read-ahead,
 * into a ChunkRead, after passing its bad stretches to the log.
 */
#include "engine/scan/chunk_read.h"

#include "engine/device/device_info.h"

namespace tessaly {
namespace {

ChunkRead ChunkReadOf(PieceRead outcome) {
  switch (outcome) {
    case PieceRead::Read: return ChunkRead::Read;
    case PieceRead::Unreadable: return ChunkRead::Unreadable;
    case PieceRead::Cancelled: return ChunkRead::Cancelled;
  }
  // A value that no case names counts as Unreadable, so it cannot pass for a good read.
  return ChunkRead::Unreadable;
}

}  // namespace

ChunkRead ReadChunkSectorwise(const ScanContext& context, const DeviceReadFn& read, DeviceHandle& h, uint8_t* buffer,
                              uint32_t bufferSize, uint64_t offset, uint64_t counted, uint32_t sectorSize) {
  std::vector<BadStretch> bad;
  const PieceRead outcome = ReadSectorwise(read, h, buffer, bufferSize, offset, counted, sectorSize,
                                           context.device->sizeBytes, &bad);
  // Logged before the outcome is looked at, so stretches gathered by a cancelled or failed read
  // are reported too.
  LogBadStretches(context.logWindow, context.device->displayName, bad);
  return ChunkReadOf(outcome);
}

ChunkRead TakeChunkRead(const ScanContext& context, const Piece& piece) {
  LogBadStretches(context.logWindow, context.device->displayName, piece.bad);
  return ChunkReadOf(piece.outcome);
}

}  // namespace tessaly

// The carving run: reads the range in 2 MiB chunks through one buffer, tests
// every sector start, and lists the range as the carved-files pseudo-partition.
#include <algorithm>
#include <string>

#include "engine/device/partition_info.h"
#include "engine/scan/carve.h"
#include "engine/scan/chunk_read.h"
#include "engine/task/task_state.h"
#include "engine/util/bytes.h"
#include "engine/fs/fs_table.h"

namespace tessaly {

namespace {

struct ByteSpan {
  uint64_t start = 0;
  uint64_t length = 0;
};

// The selected partition, or the whole device; cut at the device end, since
// what lies past it cannot be read and would only fill the log.
ByteSpan CarveRange(const ScanContext& context) {
  const DeviceInfo& device = *context.device;
  ByteSpan range{0, device.sizeBytes};
  if (context.partition != nullptr) range = {context.partition->startOffset, context.partition->sizeBytes};
  uint64_t end = 0;
  if (!CheckedAdd(range.start, range.length, &end)) range.length = UINT64_MAX - range.start;
  if (device.sizeBytes > 0) {
    if (range.start >= device.sizeBytes)
      range.length = 0;
    else
      range.length = std::min(range.length, device.sizeBytes - range.start);
  }
  return range;
}

void AppendPseudoPartition(DeviceInfo& device, const ByteSpan& range) {
  PartitionInfo p;
  p.devicePath = device.path;
  p.name = "Partition" + std::to_string(device.partitions.size());
  p.label = "File Format";
  p.fsName = FileSystemName(FileSystemId::Carved);
  p.origin = OriginCarving;
  p.clusterSize = static_cast<uint32_t>(device.sectorSize);
  p.bytesPerSector = static_cast<uint32_t>(device.sectorSize);
  p.startOffset = range.start;
  p.sizeBytes = range.length;
  p.firstTableOffset = 0;
  device.partitions.push_back(p);
}

}  // namespace

CarveStatus CarveFileTypes(const ScanContext& context, const FileTypeSelection& selection) {
  CarvedTypeSelection chosen{};
  for (uint32_t id = 0; id < kFileTypeCount; ++id) chosen[id] = selection[id];
  return CarveFileTypes(context, chosen, false);
}

CarveStatus CarveFileTypes(const ScanContext& context, const CarvedTypeSelection& selection, bool extended) {
  if (context.device == nullptr) return CarveStatus::DeviceNotOpened;
  DeviceInfo& device = *context.device;
  DeviceHandle h{&device};
  if (!OpenDevice(h, AccessRead)) {
    LogOpenFailure(context.logWindow, "error", device.displayName, LogError);
    CloseDevice(h);
    return CarveStatus::DeviceNotOpened;
  }

  const ByteSpan range = CarveRange(context);
  const FileTypeMask mask = CarvedTypeMaskOf(selection, extended);
  const uint32_t step = device.sectorSize > 0 ? static_cast<uint32_t>(device.sectorSize) : 512;
  const uint64_t chunks = range.length / kCarveChunkBytes;
  const uint32_t rest = static_cast<uint32_t>(range.length % kCarveChunkBytes);
  // A range shorter than a chunk needs only its own bytes and the margin:
  // carving a small partition should not clear 2 MiB.
  const uint32_t capacity = chunks > 0 ? kCarveBufferBytes : rest + kCarveMarginBytes;
  SendProgressRange(context.progressWindow, chunks);
  // Sizes are walked from each hit: first in the chunk at hand, then in
  // pieces read on from the device.
  // They go through a handle of their own, opened when first needed: the
  // read-ahead thread reads through `h` meanwhile.
  DeviceHandle walkHandle{&device};
  WalkReader walker(
      [&walkHandle](uint64_t at, uint8_t* dst, size_t n) -> size_t {
        if (!walkHandle.IsOpen() && !OpenDevice(walkHandle, AccessRead)) return 0;
        return ReadDevice(walkHandle, dst, static_cast<uint32_t>(std::min<size_t>(n, kCarveBufferBytes)), at);
      },
      device.sizeBytes);
  const CarveRules rules{mask, extended, &walker};

  bool cancelled = false;
  {
    // The next chunks are read while this one is carved. A whole chunk is
    // read with its margin; the partial last one with its own bytes only,
    // so no test sees bytes of an earlier chunk. A failed read is retried
    // sector by sector (bad sectors are logged as the chunk is taken).
    ReadAhead::Settings settings;
    settings.capacity = capacity;
    settings.sectorSize = step;
    ReadAhead ahead(h, ReadDevice, settings);
    PieceStream chunksAhead(ahead, chunks + (rest > 0 ? 1 : 0), [&](uint64_t i) {
      const bool whole = i < chunks;
      return PieceRequest{range.start + i * kCarveChunkBytes, whole ? kCarveBufferBytes : rest,
                          whole ? kCarveChunkBytes : rest};
    });
    for (uint64_t i = 0; i < chunks; ++i) {
      const uint64_t offset = range.start + i * kCarveChunkBytes;
      const Piece* piece = chunksAhead.Take(i);
      const ChunkRead outcome = TakeChunkRead(context, *piece);
      walker.Borrow(piece->data, offset, kCarveBufferBytes);
      if (outcome == ChunkRead::Read)
        CarveSectors(piece->data, kCarveChunkBytes, step, offset, rules, device.carvedFiles);
      // Polled after unreadable chunks too, so a dead disk can still be stopped.
      if (IsCancelRequested()) {
        cancelled = true;
        break;
      }
      SendProgressPos(context.progressWindow, i);
    }

    if (rest > 0 && !cancelled) {
      const uint64_t offset = range.start + chunks * kCarveChunkBytes;
      const Piece* piece = chunksAhead.Take(chunks);
      const ChunkRead outcome = TakeChunkRead(context, *piece);
      walker.Borrow(piece->data, offset, rest);
      if (outcome == ChunkRead::Read)
        CarveSectors(piece->data, rest, step, offset, rules, device.carvedFiles);
    }
  }

  CloseDevice(h);
  AppendPseudoPartition(device, range);
  return cancelled ? CarveStatus::Cancelled : CarveStatus::Done;
}

}  // namespace tessaly

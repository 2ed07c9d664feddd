// The carving run: reads the range in 2 MiB chunks through one buffer, tests
// every sector start, and lists the range as the carved-files pseudo-partition.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

// Reads `length` bytes at `offset` into the front of `buffer`; everything
// past what was delivered is zero, so no test sees bytes of an earlier chunk.
// A failed read is retried sector by sector (bad sectors are logged there).
ChunkRead ReadCarveChunk(const ScanContext& context, DeviceHandle& h, std::vector<uint8_t>& buffer, uint32_t length,
                         uint64_t counted, uint64_t offset, uint32_t sectorSize) {
  std::memset(buffer.data() + length, 0, buffer.size() - length);
  return ReadChunkSectorwise(context, ReadDevice, h, buffer.data(), length, offset, counted, sectorSize);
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
  std::vector<uint8_t> buffer(chunks > 0 ? kCarveBufferBytes : rest + kCarveMarginBytes, 0);
  SendProgressRange(context.progressWindow, chunks);
  // Sizes are walked from each hit: first in the chunk at hand, then in
  // pieces read on from the device.
  WalkReader walker(
      [&h](uint64_t at, uint8_t* dst, size_t n) -> size_t {
        return ReadDevice(h, dst, static_cast<uint32_t>(std::min<size_t>(n, kCarveBufferBytes)), at);
      },
      device.sizeBytes);
  const CarveRules rules{mask, extended, &walker};

  bool cancelled = false;
  for (uint64_t i = 0; i < chunks; ++i) {
    const uint64_t offset = range.start + i * kCarveChunkBytes;
    const ChunkRead outcome = ReadCarveChunk(context, h, buffer, kCarveBufferBytes, kCarveChunkBytes, offset, step);
    walker.Borrow(buffer.data(), offset, kCarveBufferBytes);
    if (outcome == ChunkRead::Read)
      CarveSectors(buffer.data(), kCarveChunkBytes, step, offset, rules, device.carvedFiles);
    // Polled after unreadable chunks too, so a dead disk can still be stopped.
    if (IsCancelRequested()) {
      cancelled = true;
      break;
    }
    SendProgressPos(context.progressWindow, i);
  }

  if (rest > 0 && !cancelled) {
    const uint64_t offset = range.start + chunks * kCarveChunkBytes;
    walker.Borrow(buffer.data(), offset, rest);
    if (ReadCarveChunk(context, h, buffer, rest, rest, offset, step) == ChunkRead::Read)
      CarveSectors(buffer.data(), rest, step, offset, rules, device.carvedFiles);
  }

  CloseDevice(h);
  AppendPseudoPartition(device, range);
  return cancelled ? CarveStatus::Cancelled : CarveStatus::Done;
}

}  // namespace tessaly

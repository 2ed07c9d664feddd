// The deep scan loop: the range in 2 MiB chunks, each read with a margin of
// 16 sectors, progress after every chunk, stop on cancel, continue where an
// interrupted scan stopped.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/scan/chunk_read.h"
#include "engine/scan/scan.h"

namespace tessaly {
namespace {

using ReadFn = DeviceReadFn;

void SendCounters(const ScanContext& context) {
  SendScanProgress(context.progressWindow, ScanCounters(context.device->scanResult), 0);
}

}  // namespace

bool ScanDevice(const ScanContext& context, const std::string& path, uint64_t start, uint64_t length,
                ScanOptions options, const ScanHooks& hooks) {
  if (context.device == nullptr) return false;
  DeviceInfo& device = *context.device;
  DeviceHandle h;
  h.device = &device;
  if (!OpenDevice(h, AccessRead)) {
    LogOpenFailure(context.logWindow, "error", device.displayName, LogError);
    CloseDevice(h);
    return false;
  }
  const ReadFn read = hooks.read ? hooks.read : ReadFn(ReadDevice);

  ScanRange& range = device.scanRange;
  range.scanStart = static_cast<int64_t>(start);
  range.scanLength = static_cast<int64_t>(length);
  uint64_t from = start, todo = length;
  if (options & ScanContinue) {
    const uint64_t done = std::min<uint64_t>(range.scannedBytes > 0 ? range.scannedBytes : 0, length);
    range.scannedBytes = static_cast<int64_t>(done);
    from += done;
    todo -= done;
  } else {
    range.scannedBytes = 0;
  }

  const uint64_t chunks = todo / kScanChunkBytes, rest = todo % kScanChunkBytes;
  const uint32_t sectorSize = ScanSectorSize(device);
  // A range shorter than a chunk needs only its own bytes and the margin:
  // scanning a small partition should not clear 2 MiB.
  const uint32_t bufferSize =
      (chunks > 0 ? kScanChunkBytes : static_cast<uint32_t>(rest)) + sectorSize * kScanMarginSectors;
  ScanProgress begin;
  begin.unitCount = static_cast<uint32_t>(chunks);
  SendScanProgress(context.progressWindow, begin, 1);

  uint64_t scanned = 0;
  {
    // The next chunks are read while this one is scanned. Each chunk is read
    // with its margin (the first sectors of the next one); the partial last
    // chunk only with its own bytes, the rest of its buffer zero.
    const uint32_t restSize = static_cast<uint32_t>(rest);
    ReadAhead::Settings settings;
    settings.capacity = bufferSize;
    settings.sectorSize = sectorSize;
    ReadAhead ahead(h, read, settings);
    PieceStream chunksAhead(ahead, chunks + (rest > 0 ? 1 : 0), [&](uint64_t i) {
      const bool whole = i < chunks;
      return PieceRequest{from + i * kScanChunkBytes, whole ? bufferSize : restSize, whole ? kScanChunkBytes : rest};
    });
    bool cancelled = false;
    for (uint64_t i = 0; i < chunks && !cancelled; ++i) {
      const uint64_t at = from + i * kScanChunkBytes;
      if (IsCancelRequested()) break;
      Piece* piece = chunksAhead.Take(i);
      const ChunkRead outcome = TakeChunkRead(context, *piece);
      if (outcome == ChunkRead::Cancelled) break;
      if (outcome == ChunkRead::Read) {
        ScanChunk(context, options, piece->data, bufferSize, kScanChunkBytes, at);
        SendCounters(context);
      }
      // A chunk finished while the stop button was pressed is scanned again
      // when the scan is continued.
      cancelled = IsCancelRequested();
      if (!cancelled) scanned += kScanChunkBytes;
    }
    if (scanned == chunks * kScanChunkBytes && rest > 0 && !IsCancelRequested()) {
      const uint64_t at = from + chunks * kScanChunkBytes;
      Piece* piece = chunksAhead.Take(chunks);
      const ChunkRead outcome = TakeChunkRead(context, *piece);
      if (outcome != ChunkRead::Cancelled) {
        if (outcome == ChunkRead::Read) {
          ScanChunk(context, options, piece->data, bufferSize, restSize, at);
          SendCounters(context);
        }
        scanned += rest;
      }
    }
  }
  range.scannedBytes += static_cast<int64_t>(scanned);

  if ((options & ScanSaveInfo) && !path.empty() && hooks.writeScanInfo) hooks.writeScanInfo(context, path);
  Log(context.logWindow, "Scan Partition", "正在解析扫描结果,请等待...", LogNormal);
  if (hooks.assemble) hooks.assemble(h, context);
  CloseDevice(h);
  return true;
}

}  // namespace tessaly

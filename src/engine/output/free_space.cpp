#include "engine/output/free_space.h"

#include <algorithm>
#include <cstring>

#include "engine/output/data_copy.h"
#include "engine/output/free_space_internal.h"
#include "engine/output/output_target.h"
#include "engine/fs/fat_window.h"
#include "engine/util/bytes.h"
#include "engine/util/uninitialized_bytes.h"
#include "engine/fs/fs_table.h"
#include "platform/platform_output.h"

namespace tessaly {

namespace freespace {

bool SaneClusterSize(uint64_t clusterSize) {
  return IsPowerOfTwo(clusterSize) && clusterSize >= 512 && clusterSize <= (uint64_t{32} << 20);
}

int CreateOutput(MountContext& context, const std::string& path, bool overwrite) {
  std::string why;
  const int fd = CreateOutputFile(path, SourcePaths(*context.device), overwrite, &why);
  if (fd < 0) LogOpenFailure(context.logWindow, "error", path, LogError);
  return fd;
}

namespace {
// Runs are read whole; a buffer is as large as the longest run it held, so a
// small volume's free space costs no 2 MiB buffers. A run is one cluster at
// least: with clusters larger than a piece, two buffers keep the memory near
// what one such cluster costs.
ReadAhead::Settings RunReads(uint64_t clusterSize) {
  ReadAhead::Settings settings;
  settings.capacity = 0;
  settings.mode = ReadAhead::Mode::Whole;
  settings.buffers = clusterSize > kCopyPieceBytes ? 2 : 4;
  return settings;
}
}  // namespace

FreeClusterWriter::FreeClusterWriter(MountContext& context, DeviceHandle& h, int output, uint64_t clusterSize,
                                     uint8_t mode, FreeSpaceStats& stats)
    : context_(context), h_(h), output_(output), clusterSize_(clusterSize), mode_(mode), stats_(stats),
      ahead_(h, ReadDevice, RunReads(clusterSize)) {}

bool FreeClusterWriter::Add(uint64_t offset, uint64_t index) {
  if (failed_) return false;
  uint64_t writeAt = packedPosition_;
  if (mode_ == FreeSpaceKeepLayout && !CheckedMul(index, clusterSize_, &writeAt)) return true;  // cannot be placed
  const uint64_t pieceLimit = std::max(kCopyPieceBytes, clusterSize_);
  if (runSpan_ > 0) {
    const uint64_t runEnd = runRead_ + runSpan_;
    const uint64_t gap = offset - runEnd;  // used bytes to read over
    // The output goes on where the run's does: right after it when packed,
    // as far after it as on the device when the layout is kept.
    const uint64_t outputGap = mode_ == FreeSpaceKeepLayout ? gap : 0;
    const bool joins = offset >= runEnd && gap <= kFreeSpaceBridgeBytes &&
                       runSpan_ + gap + clusterSize_ <= pieceLimit &&
                       writeAt == runWrite_ + (mode_ == FreeSpaceKeepLayout ? runSpan_ : runFree_) + outputGap;
    if (joins) {
      if (gap == 0)
        fragments_.back().length += clusterSize_;
      else
        fragments_.push_back({runSpan_ + gap, clusterSize_});
      runSpan_ += gap + clusterSize_;
      runFree_ += clusterSize_;
      packedPosition_ += clusterSize_;
      ++stats_.clustersCopied;
      return true;
    }
    if (!HandOver()) return false;
  }
  runRead_ = offset;
  runWrite_ = writeAt;
  runSpan_ = runFree_ = clusterSize_;
  fragments_.assign(1, Fragment{0, clusterSize_});
  packedPosition_ += clusterSize_;
  ++stats_.clustersCopied;
  return true;
}

bool FreeClusterWriter::HandOver() {
  if (failed_) return false;
  if (runSpan_ == 0) return true;
  // The run is read while the ones before it are written.
  while (!ahead_.HasRoom())
    if (!WriteOldest()) return false;
  ahead_.Request({runRead_, static_cast<uint32_t>(runSpan_), 0});
  inFlight_.push_back(Run{runRead_, runWrite_, runSpan_, runFree_, std::move(fragments_)});
  runSpan_ = runFree_ = 0;
  fragments_.clear();
  return true;
}

bool FreeClusterWriter::Flush() { return HandOver() && Settle(); }

bool FreeClusterWriter::Settle() {
  while (!inFlight_.empty())
    if (!WriteOldest()) return false;
  return !failed_;
}

bool FreeClusterWriter::WriteOldest() {
  const Run run = std::move(inFlight_.front());
  inFlight_.pop_front();
  Piece* piece = ahead_.Next();
  if (failed_ || piece == nullptr) return false;
  uint8_t* buffer = piece->data;
  if (piece->got == 0) {
    // Cluster by cluster, so that only the unreadable free clusters are
    // zeros; each failure is logged with its offset.
    const auto device = ahead_.LockDevice();
    for (const Fragment& f : run.fragments)
      for (uint64_t pos = f.at; pos < f.at + f.length; pos += clusterSize_)
        ReadDeviceLogged(h_, context_.logWindow, buffer + pos, static_cast<uint32_t>(clusterSize_), run.read + pos);
  }
  // Past the device end reads as zeros (the read-ahead clears what a read
  // did not deliver).
  // Packed: the fragments moved together. Layout kept: the used bytes read
  // between them become zeros, as the clusters that are not copied are.
  uint64_t writeBytes = 0;
  for (const Fragment& f : run.fragments) {
    if (mode_ == FreeSpaceKeepLayout) {
      std::memset(buffer + writeBytes, 0, static_cast<size_t>(f.at - writeBytes));
      writeBytes = f.at + f.length;
    } else {
      if (f.at != writeBytes) std::memmove(buffer + writeBytes, buffer + f.at, static_cast<size_t>(f.length));
      writeBytes += f.length;
    }
  }
  std::string why;
  if (!platform::PositionedWrite(output_, buffer, writeBytes, run.write, &why)) {
    Log(context_.logWindow, "error", "cannot write the free-space file: " + why, LogError);
    failed_ = true;
    return false;
  }
  stats_.bytesWritten += run.free;
  return true;
}

// Number of clusters of the volume whose cluster 0 starts at `first`: the
// clusters that lie wholly inside the partition.
uint64_t ClustersInside(const MountContext& context, uint64_t first, uint64_t clusterSize) {
  const PartitionInfo& p = *context.partition;
  uint64_t size = p.sizeBytes;
  // A record without a size is bounded by the device.
  if (size == 0 && context.device != nullptr && context.device->sizeBytes > p.startOffset)
    size = context.device->sizeBytes - p.startOffset;
  uint64_t end = ByteRange{p.startOffset, size}.end();
  // A boot sector may claim more sectors than the device has: clusters past
  // the device end do not exist and are not copied.
  if (context.device != nullptr && context.device->sizeBytes != 0) end = std::min(end, context.device->sizeBytes);
  if (size == 0 || end <= first) return 0;
  return (end - first) / clusterSize;
}

bool ExtractFat(MountContext& context, DeviceHandle& h, const std::string& path, uint8_t mode, bool overwrite,
                FreeSpaceStats& stats) {
  const PartitionInfo& p = *context.partition;
  const FileSystemRow* row = FileSystemOf(p);
  const FreeSpaceMap map = row != nullptr ? row->freeSpace : FreeSpaceMap::None;
  const bool fat32 = map == FreeSpaceMap::Fat32Table;
  const bool fat12 = map == FreeSpaceMap::Fat12Table;
  // Bytes read per entry; a FAT12 entry is 12 bits at byte 1.5 x cluster,
  // read as the two bytes there.
  const uint64_t width = fat32 ? 4 : 2;
  const uint64_t clusterSize = p.clusterSize;
  if (!SaneClusterSize(clusterSize) || p.firstTableOffset == kTableOffsetUnset) return false;
  const int out = CreateOutput(context, path, overwrite);
  if (out < 0) return false;
  const uint64_t entryCount = fat12 ? uint64_t{p.recordSize} * 2 / 3 : p.recordSize / width;
  SendProgressRange(context.progressWindow, entryCount);
  // Only clusters 2 up to the last one of the volume exist; FAT entries past
  // it (the FAT is sized in whole sectors) stand for nothing.
  uint64_t lastCluster = entryCount > 0 ? entryCount - 1 : 0;
  const uint64_t inside = ClustersInside(context, p.clusterBase, clusterSize);
  if (inside == 0) lastCluster = 0;
  else lastCluster = std::min(lastCluster, inside - 1);

  FreeClusterWriter writer(context, h, out, clusterSize, mode, stats);
  // The window holds 2 MiB of the table, or the whole of a smaller one.
  // Only the entries up to the last cluster are read.
  auto entryAt = [&](uint64_t cluster) { return fat12 ? cluster + cluster / 2 : cluster * width; };
  // A FAT12 window holds one byte more, so an entry that starts at its last
  // byte is whole in it.
  const uint64_t windowBytes =
      std::min<uint64_t>({kCopyPieceBytes + (fat12 ? 1 : 0), p.recordSize, entryAt(lastCluster) + width});
  UninitializedBytes window(static_cast<size_t>(windowBytes));  // every window is read (or cleared) before use
  uint64_t windowStart = UINT64_MAX;  // byte offset in the FAT of the window held
  uint64_t windowLength = 0;          // bytes of the table in the window
  bool ok = true;
  for (uint64_t i = 2; i <= lastCluster && ok; ++i) {
    const uint64_t e = entryAt(i);
    if (windowStart == UINT64_MAX || e < windowStart || e + width > windowStart + windowLength) {
      windowStart = e / kCopyPieceBytes * kCopyPieceBytes;
      windowLength = std::min<uint64_t>(window.size(), p.recordSize - windowStart);
      uint64_t at = 0;
      // The runs read so far are written first: the table is read with
      // nothing else reading, and its log lines follow theirs.
      if (!writer.Settle()) {
        ok = false;
        break;
      }
      // The logged read zero-fills what it cannot read.
      if (!CheckedAdd(p.firstTableOffset, windowStart, &at) ||
          ReadDeviceLogged(h, context.logWindow, window.data(), static_cast<uint32_t>(windowLength), at) == 0) {
        std::fill(window.begin(), window.end(), 0);
      }
    }
    ByteView view(window.data(), static_cast<size_t>(windowLength));
    const uint64_t at = e - windowStart;
    // FAT32 keeps 4 reserved bits above the 28-bit cluster number.
    const bool free = fat32   ? (view.U32(at) & 0x0FFFFFFF) == 0
                      : fat12 ? ((i & 1) != 0 ? view.U16(at) >> 4 : view.U16(at) & 0x0FFFu) == 0
                              : view.U16(at) == 0;
    if (free) {
      ok = writer.Add(p.clusterBase + i * clusterSize, i);
      SendProgressPos(context.progressWindow, i);
    }
    if (IsCancelRequested()) {
      stats.cancelled = true;
      break;
    }
  }
  ok = writer.Flush() && ok;
  ok = platform::CloseOutput(out) && ok;
  return ok;
}

}  // namespace freespace

bool ExtractFreeSpace(MountContext& context, const std::string& outputPath, uint8_t mode, bool overwrite,
                      FreeSpaceStats* stats) {
  FreeSpaceStats local;
  FreeSpaceStats& s = stats ? *stats : local;
  s = FreeSpaceStats{};
  if (context.device == nullptr || context.partition == nullptr) return false;
  // The free space of the disk being recovered is what may still hold the
  // lost data: the output never goes there, whatever the caller checked.
  std::string why;
  if (!OutputAllowed(outputPath, SourcePaths(*context.device), &why)) {
    Log(context.logWindow, "error", "cannot write " + outputPath + ": " + why, LogError);
    return false;
  }
  DeviceHandle h{context.device};
  if (!OpenDevice(h)) {
    LogOpenFailure(context.logWindow, "error", DeviceLogName(context.device), LogError);
    return false;
  }
  // The FAT window may hold another partition's table: start and end afresh.
  context.fatCache.clear();
  context.fatCacheValid = false;
  const FileSystemRow* row = FileSystemOf(*context.partition);
  bool ok = false;
  switch (row != nullptr ? row->freeSpace : FreeSpaceMap::None) {
    case FreeSpaceMap::NtfsBitmap: ok = freespace::ExtractNtfs(context, h, outputPath, mode, overwrite, s); break;
    case FreeSpaceMap::Fat32Table:
    case FreeSpaceMap::Fat16Table:
    case FreeSpaceMap::Fat12Table: ok = freespace::ExtractFat(context, h, outputPath, mode, overwrite, s); break;
    case FreeSpaceMap::ExfatBitmap: ok = freespace::ExtractExfat(context, h, outputPath, mode, overwrite, s); break;
    case FreeSpaceMap::ExtBitmaps: ok = freespace::ExtractExt(context, h, outputPath, mode, overwrite, s); break;
    case FreeSpaceMap::None: break;
  }
  ParkFatWindow(context.fatCache);
  context.fatCacheValid = false;
  CloseDevice(h);
  return ok;
}

}  // namespace tessaly

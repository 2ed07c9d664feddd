// NTFS free space: the $Bitmap file (MFT record 6), bit n standing for
// cluster n counted from the partition start.
#include <algorithm>
#include <vector>

#include "engine/fs/ntfs_reader.h"
#include "engine/output/data_copy.h"
#include "engine/output/free_space_internal.h"
#include "engine/util/bytes.h"
#include "platform/platform_output.h"

namespace tessaly::freespace {

namespace {
constexpr uint64_t kBitmapRecord = 6;
}  // namespace

bool ExtractNtfs(MountContext& context, DeviceHandle& h, const std::string& path, uint8_t mode, bool overwrite,
                 FreeSpaceStats& stats) {
  const PartitionInfo& p = *context.partition;
  const uint64_t clusterSize = p.clusterSize;
  if (!SaneClusterSize(clusterSize) || p.recordSize < kMinMftRecordSize || p.recordSize > kMaxMftRecordSize ||
      p.firstTableOffset == kTableOffsetUnset)
    return false;
  uint64_t recordOffset = 0;
  if (!CheckedAdd(p.firstTableOffset, kBitmapRecord * p.recordSize, &recordOffset)) return false;
  MftRecordInfo info;
  if (!ReadMftRecordInfo(context, h, recordOffset, kBitmapRecord, info) || info.nonResident == 0 || info.runs.empty())
    return false;

  const int out = CreateOutput(context, path, overwrite);
  if (out < 0) return false;
  uint64_t total = 0;
  for (const Extent& run : info.runs) {
    uint64_t bytes = 0;
    if (!CheckedMul(run.length, clusterSize, &bytes) || !CheckedAdd(total, bytes, &total)) total = UINT64_MAX;
  }
  SendProgressRange(context.progressWindow, total);

  // Only the clusters of the volume exist; the bitmap's padding bits do not.
  const uint64_t clusterCount = ClustersInside(context, p.startOffset, clusterSize);
  FreeClusterWriter writer(context, h, out, clusterSize, mode, stats);
  std::vector<uint8_t> bits(static_cast<size_t>(clusterSize));
  bool ok = true;
  bool done = false;
  uint64_t base = 0;  // cluster number that the next bitmap byte's bit 0 stands for
  for (const Extent& run : info.runs) {
    for (uint64_t j = 0; j < run.length && !done; ++j) {
      if (base >= clusterCount) {
        done = true;
        break;
      }
      if (run.start != 0) {
        uint64_t offset = 0;
        if (!CheckedMul(run.start + j, clusterSize, &offset) || !CheckedAdd(p.startOffset, offset, &offset)) {
          done = true;
          break;
        }
        // The runs read so far are written first: the bitmap is read with
        // nothing else reading, and its log lines follow theirs.
        if (!writer.Settle()) {
          ok = false;
          done = true;
          break;
        }
        ReadDeviceLogged(h, context.logWindow, bits.data(), static_cast<uint32_t>(clusterSize), offset);
        const bool walked = ScanBitmapCluster(context, bits.data(), clusterSize, base, clusterCount, [&](uint64_t n) {
          return writer.Add(p.startOffset + n * clusterSize, n);
        });
        if (!walked) {
          if (IsCancelRequested()) stats.cancelled = true;
          else ok = false;
          done = true;
          break;
        }
      }
      // A sparse piece of $Bitmap describes nothing that can be read.
      base += clusterSize * 8;
    }
    if (done) break;
  }
  ok = writer.Flush() && ok;
  ok = platform::CloseOutput(out) && ok;
  return ok;
}

}  // namespace tessaly::freespace

// Where an NTFS file's data lies: its MFT record is read again and parsed;
// resident data is held in memory, runs become device pieces, sparse runs
// zeros, compression units are expanded while copying.
#include "engine/fs/fs_table.h"
#include "engine/fs/ntfs_reader.h"
#include "engine/output/file_data_plan.h"
#include "engine/output/ntfs_compressed_plan.h"
#include "engine/util/bytes.h"

namespace tessaly {

namespace {

// Bytes between the initialized size and the real size were never written
// (preallocated space): they read as zeros, whatever the clusters hold.
void ZeroPastValidLength(const MftRecordInfo& info, FilePlan& plan) {
  if (info.initializedSize < plan.data.length) plan.data.ZeroFrom(info.initializedSize);
}

}  // namespace

FilePlan PlanRecordFile(MountContext& context, DeviceHandle& h, const RecordNode& node, MftReadAhead* ahead) {
  const PartitionInfo& p = *context.partition;
  const FileSystemRow* row = FileSystemOf(p);
  if (row != nullptr && row->data == DataLayout::ExtInode) return PlanExtFile(context, h, node);
  FilePlan plan;
  MftRecordInfo info;
  info.dataStream = node.StreamName();  // empty: the file's own data
  if (node.recordOffset == 0 || !ReadMftRecordInfo(context, h, node.recordOffset, node.recordNumber, info, ahead)) {
    plan.ok = false;
    plan.readFailed = true;
    plan.problem = "the MFT record cannot be read or parsed";
    return plan;
  }
  plan.data.length = info.size;
  if (info.size == 0) return plan;
  if (info.nonResident == 0) {
    plan.resident = std::move(info.residentData);
    return plan;
  }
  const uint64_t clusterSize = p.clusterSize;
  if (clusterSize == 0) {
    plan.ok = false;
    plan.problem = "the partition has no cluster size";
    return plan;
  }
  if (info.IsCompressed()) {
    if (!PlanCompressedRuns(info.runs, clusterSize, info.compressionShift, p.startOffset, info.size, plan.data,
                            &plan.problem)) {
      // Nothing of it can be expanded: logged like an unreadable file, read as zeros.
      plan.ok = false;
      LogReadFailure(context.logWindow, "error", DeviceLogName(context.device), LogError, node.recordOffset);
    }
    ZeroPastValidLength(info, plan);
    return plan;
  }
  for (const Extent& run : info.runs) {
    // Runs past the file's size add nothing; stop before their arithmetic.
    if (plan.data.PieceBytes() >= info.size) break;
    uint64_t bytes = 0, start = 0;
    if (!CheckedMul(run.length, clusterSize, &bytes) ||
        (run.start != 0 && (!CheckedMul(run.start, clusterSize, &start) || !CheckedAdd(p.startOffset, start, &start)))) {
      plan.ok = false;
      plan.problem = "a data run lies outside any device";
      break;
    }
    if (run.start == 0)
      plan.data.AddZeros(bytes);
    else
      plan.data.AddData(start, bytes);
  }
  ZeroPastValidLength(info, plan);
  return plan;
}

}  // namespace tessaly

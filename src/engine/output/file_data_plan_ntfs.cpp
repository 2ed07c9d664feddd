// Where an NTFS file's data lies: its MFT record is read again and parsed;
// resident data is held in memory, runs become device pieces, sparse runs zeros.
#include "engine/fs/ntfs_reader.h"
#include "engine/output/file_data_plan.h"
#include "engine/util/bytes.h"

namespace tessaly {

FilePlan PlanRecordFile(MountContext& context, DeviceHandle& h, const RecordNode& node, MftReadAhead* ahead) {
  FilePlan plan;
  const PartitionInfo& p = *context.partition;
  MftRecordInfo info;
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
  return plan;
}

}  // namespace tessaly

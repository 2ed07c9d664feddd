// Where an ext file's data lies: its inode is read again (from its table or
// the journal copy the mount found), then its runs become device pieces,
// holes and unwritten extents zeros; data kept in the inode is held in memory.
#include "engine/fs/ext/ext_reader.h"
#include "engine/output/file_data_plan.h"
#include "engine/util/bytes.h"

namespace tessaly {

FilePlan PlanExtFile(MountContext& context, DeviceHandle& h, const RecordNode& node) {
  FilePlan plan;
  plan.data.length = node.size;
  if (node.size == 0) return plan;
  ExtFileData data = ReadExtFileData(context, h, node);
  if (!data.ok && data.runs.empty() && !data.inInode) {
    plan.ok = false;
    plan.readFailed = data.problem == "the inode cannot be read";
    plan.problem = data.problem;
    return plan;
  }
  if (data.inInode) {
    plan.resident = std::move(data.inlineBytes);
    return plan;
  }
  uint64_t position = 0;  // bytes of the file planned so far
  for (const ExtRun& run : data.runs) {
    if (position >= node.size) break;
    uint64_t logicalBytes = 0, bytes = 0;
    if (!CheckedMul(run.logical, data.blockSize, &logicalBytes) || !CheckedMul(run.count, data.blockSize, &bytes)) break;
    if (logicalBytes > position) {
      // A hole: no block was ever written there.
      const uint64_t gap = std::min(logicalBytes, node.size) - position;
      plan.data.AddZeros(gap);
      position += gap;
      if (position >= node.size) break;
    }
    bytes = std::min(bytes, node.size - position);
    uint64_t start = 0;
    if (run.physical == 0 || !CheckedMul(run.physical, data.blockSize, &start) ||
        !CheckedAdd(start, data.volumeStart, &start)) {
      plan.data.AddZeros(bytes);
    } else {
      plan.data.AddData(start, bytes);
    }
    position += bytes;
  }
  if (position < node.size) plan.data.AddZeros(node.size - position);  // a hole at the end
  if (!data.ok) plan.problem = data.problem;
  return plan;
}

}  // namespace tessaly

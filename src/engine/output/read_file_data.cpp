/*
 * Delivers the bytes of one file node, either into a memory buffer for viewing or into a sink for
 * streaming. Each public function first checks that the context's partition has the tree form its
 * node type belongs to, then passes a plan-making callback to ReadInto or WriteWith. Those open
 * the device, ask the callback where the data lies, run CopyFilePlan over the plan and close the
 * device again. Viewing succeeds once the device is open, with zeros where nothing was copied,
 * while streaming turns a write error, a cancel, a bad plan or data that ends early into false
 * with a reason.
 */
#include "engine/output/read_file_data.h"

#include <algorithm>

#include "engine/output/data_copy.h"
#include "engine/output/file_data_plan.h"
#include "engine/output/save_types.h"
#include "engine/util/bytes.h"
#include "engine/fs/fs_table.h"

namespace tessaly {

namespace {

// The row of the context's partition when its tree has this form, else null.
const FileSystemRow* RowWithTree(const MountContext& context, TreeForm form) {
  // Callers use context.partition without a check of their own once a row has come back.
  if (context.partition == nullptr || context.device == nullptr) return nullptr;
  const FileSystemRow* row = FileSystemOf(*context.partition);
  return row != nullptr && row->mount != nullptr && row->tree == form ? row : nullptr;
}

// Fills *buffer with the first min(size, 500 MiB) bytes the plan made by
// `makePlan` describes; `unit` is the progress unit (a cluster or 2 MiB).
template <typename MakePlan>
bool ReadInto(MountContext& context, uint64_t size, uint64_t unit, MakePlan makePlan, std::vector<uint8_t>* buffer) {
  DeviceHandle h{context.device};
  if (!OpenDevice(h)) {
    LogOpenFailure(context.logWindow, "error", DeviceLogName(context.device), LogError);
    return false;
  }
  // The cap comes before the allocation: a 2 GiB file takes 500 MiB of memory, and the cast to
  // size_t loses nothing.
  const uint64_t length = std::min(size, kViewLimitBytes);
  // Whatever the plan refuses or the copy does not deliver stays zero, and the buffer has its full
  // length whenever true is returned.
  buffer->assign(static_cast<size_t>(length), 0);
  // A cluster size of 0 would otherwise be a division by zero below.
  if (unit == 0) unit = kCopyPieceBytes;
  MessageSink* window = context.progressWindow;
  // Whole units only: 5 MiB in units of 2 MiB gives a range of 2, and the last 1 MiB brings no
  // step.
  SendProgressRange(window, length / unit);
  DropFatWindow(context);
  FilePlan plan;
  if (makePlan(h, &plan) && length > 0) {
    // The plan may describe the whole file, so it is cut to what the buffer holds.
    plan.data.length = std::min(plan.data.length, length);
    MemorySink sink(*buffer);
    uint64_t stepped = 0;
    // One call may cover several units, so the loop catches up: with a unit of 4096, going from
    // 4096 to 16384 bytes done sends three steps.
    CopyFilePlan(context, h, plan, sink, [&](uint64_t done) {
      for (; stepped < done / unit; ++stepped) SendProgressStep(window);
    });
  }
  DropFatWindow(context);
  CloseDevice(h);
  return true;
}

// Streams one planned file and sorts the outcome. A write error is reported before a cancel, then
// a problem of the plan, then data that ends early; the first that applies sets *why. Parts that
// could not be read do not make it fail by themselves, they show only in *readErrors.
template <typename MakePlan>
bool WriteWith(MountContext& context, MakePlan makePlan, DataSink& sink, std::string* why, bool* readErrors) {
  if (readErrors) *readErrors = false;
  DeviceHandle h{context.device};
  if (!OpenDevice(h)) {
    LogOpenFailure(context.logWindow, "error", DeviceLogName(context.device), LogError);
    if (why) *why = "cannot open the device";
    return false;
  }
  DropFatWindow(context);
  FilePlan plan = makePlan(h);
  // Data that ends before the file does (a size beyond what the volume
  // holds, up to 2^64 bytes): a file keeps its length as holes, but a stream
  // would have to be fed zeros without end, so it stops where the data ends.
  const uint64_t covered = plan.resident.size() + plan.data.PieceBytes();
  // For a file of 10000 bytes whose pieces cover 8192, a sink that skips zeros keeps the length
  // 10000 and any other gets 8192; either way the call ends in false below.
  const bool shortData = plan.ok && covered < plan.data.length;
  if (shortData && !sink.SkipsZeros()) plan.data.length = covered;
  CopyResult copied = CopyFilePlan(context, h, plan, sink);
  DropFatWindow(context);
  CloseDevice(h);
  if (readErrors) *readErrors = copied.readFailed;
  if (copied.writeFailed) {
    if (why) *why = "cannot write: " + sink.error;
    return false;
  }
  if (copied.cancelled) {
    if (why) *why = "cancelled";
    return false;
  }
  if (!plan.ok) {
    if (why) *why = plan.problem;
    return false;
  }
  if (shortData) {
    // Reported as saving reports it: the read line at the device offset
    // where the data ends, and the byte of the file where it ends.
    uint64_t end = 0;
    // Zero pieces have no place on the device, so the last piece with data decides; a sum beyond
    // 64 bits becomes UINT64_MAX.
    for (const DataPiece& p : plan.data.pieces)
      if (!p.zero && !CheckedAdd(p.offset, p.length, &end)) end = UINT64_MAX;
    LogReadFailure(context.logWindow, "error", DeviceLogName(context.device), LogError, end);
    if (why) *why = "the data on the device ends at byte " + std::to_string(covered) + " of the file";
    return false;
  }
  return true;
}

}  // namespace

bool ReadFileData(MountContext& context, const ClusterNode& node, std::vector<uint8_t>* buffer) {
  const FileSystemRow* row = RowWithTree(context, TreeForm::Cluster);
  if (row == nullptr) return false;
  const bool exfat = row->data == DataLayout::ExfatChain;
  // The last argument of PlanClusterFile is fixed to true here, while WriteFileData takes it from
  // SaveFollowChains.
  return ReadInto(context, node.size, context.partition->clusterSize,
                  [&](DeviceHandle& h, FilePlan* plan) {
                    // FAT: other kinds than files leave the buffer zero.
                    if (!exfat && node.Kind() != File && node.Kind() != DeletedFile) return false;
                    *plan = PlanClusterFile(context, h, node, true);
                    return true;
                  },
                  buffer);
}

bool ReadFileData(MountContext& context, const RecordNode& node, std::vector<uint8_t>* buffer) {
  if (!RowWithTree(context, TreeForm::Record)) return false;
  return ReadInto(context, node.size, context.partition->clusterSize,
                  [&](DeviceHandle& h, FilePlan* plan) {
                    *plan = PlanRecordFile(context, h, node);
                    return true;
                  },
                  buffer);
}

bool ReadFileData(MountContext& context, const CarvedNode& node, std::vector<uint8_t>* buffer) {
  if (!RowWithTree(context, TreeForm::Carved)) return false;
  return ReadInto(context, node.size, kCopyPieceBytes,
                  [&](DeviceHandle&, FilePlan* plan) {
                    // The refusal reaches only ReadInto: the caller still gets true and a buffer
                    // of zeros.
                    if (node.kind != CarvedFile) return false;
                    *plan = PlanCarvedFile(node);
                    return true;
                  },
                  buffer);
}

bool WriteFileData(MountContext& context, const ClusterNode& node, uint8_t options, DataSink& sink, std::string* why,
                   bool* readErrors) {
  // Tested before the device is opened, so a refused node sends nothing to the sink.
  if (!RowWithTree(context, TreeForm::Cluster) || (node.Kind() != File && node.Kind() != DeletedFile)) {
    if (why) *why = "not a file of this partition";
    return false;
  }
  return WriteWith(
      context, [&](DeviceHandle& h) { return PlanClusterFile(context, h, node, (options & SaveFollowChains) != 0); },
      sink, why, readErrors);
}

bool WriteFileData(MountContext& context, const RecordNode& node, uint8_t, DataSink& sink, std::string* why,
                   bool* readErrors) {
  if (!RowWithTree(context, TreeForm::Record) || (node.Kind() != File && node.Kind() != DeletedFile)) {
    if (why) *why = "not a file of this partition";
    return false;
  }
  return WriteWith(context, [&](DeviceHandle& h) { return PlanRecordFile(context, h, node); }, sink, why, readErrors);
}

bool WriteFileData(MountContext& context, const CarvedNode& node, uint8_t, DataSink& sink, std::string* why,
                   bool* readErrors) {
  if (!RowWithTree(context, TreeForm::Carved) || node.kind != CarvedFile) {
    if (why) *why = "not a carved file";
    return false;
  }
  return WriteWith(context, [&](DeviceHandle&) { return PlanCarvedFile(node); }, sink, why, readErrors);
}

}  // namespace tessaly

/*
 * Turns a tree node into a list of device stretches and hands that list to the copy loop.
 * PlanClusterFile picks the FAT or exFAT planner from the partition's table row; each planner sets
 * the file length first and then adds either the cluster chain or one contiguous range. A plan
 * with ok false carries a problem text and no pieces. Pieces may run past the file's end, because
 * CopyPlan stops at the plan's length.
 */
#include <algorithm>
#include <set>

#include "engine/fs/exfat_reader.h"
#include "engine/fs/fat_reader.h"
#include "engine/output/file_data_plan.h"
#include "engine/util/bytes.h"
#include "engine/fs/fs_table.h"

namespace tessaly {

namespace {

// Adds `length` bytes from `offset`, cut at the partition end: what lies
// beyond belongs to something else and reads as zeros instead.
void AddWithinPartition(DataPlan& plan, const PartitionInfo& p, uint64_t offset, uint64_t length) {
  // A partition size of zero, or an end that overflows, means no limit. With a partition ending at
  // 1500000, a 4096-byte file at 1499000 gets a piece of 1000 bytes; the plan's length stays 4096,
  // so the other 3096 read as zeros.
  uint64_t end = UINT64_MAX;
  if (p.sizeBytes != 0 && !CheckedAdd(p.startOffset, p.sizeBytes, &end)) end = UINT64_MAX;
  if (offset >= end) return;
  plan.AddData(offset, std::min(length, end - offset));
}

void AddChain(DataPlan& plan, const ClusterChain& chain, uint64_t clusterSize) {
  for (uint64_t offset : chain) plan.AddData(offset, clusterSize);
}

// Expects a partition that is not null, which PlanClusterFile has checked. An empty file returns
// before the cluster checks, so it is a good plan even without a first cluster.
FilePlan PlanFatFile(MountContext& context, DeviceHandle& h, const ClusterNode& node, bool followChains) {
  FilePlan plan;
  const PartitionInfo& p = *context.partition;
  const uint64_t clusterSize = p.clusterSize;
  plan.data.length = node.size;
  if (node.size == 0) return plan;
  // FAT numbers its data clusters from 2, so 0 and 1 cannot be the start of a file.
  if (clusterSize == 0 || node.firstCluster < 2) {
    plan.ok = false;
    plan.problem = "the entry names no data cluster";
    return plan;
  }
  const uint64_t first = FatClusterOffset(p, node.firstCluster);
  if (first == UINT64_MAX) {
    plan.ok = false;
    plan.problem = "the entry's first cluster lies outside the device";
    return plan;
  }
  if (node.Kind() == File && followChains) {
    // Most chains only rise and come as a few runs: walked without a list of
    // every cluster (megabytes for a large file).
    std::vector<ByteRange> runs;
    uint64_t clusters = 0;
    ClusterChain chain;
    // False means the runs cannot be used, and the full cluster list is fetched instead.
    const bool rising = NodeRisingChainRuns(context, h, node, &runs, &clusters);
    if (!rising) {
      chain = NodeClusterChain(context, h, node);
      clusters = chain.size();
    }
    uint64_t chainBytes = 0;
    // The chain is used only if it covers the whole file. For 10000 bytes in 4096-byte clusters,
    // three clusters (12288) are enough, while two (8192) or an overflowing product fall through
    // to the contiguous read below.
    if (CheckedMul(clusters, clusterSize, &chainBytes) && chainBytes >= node.size) {
      plan.progressUnit = clusterSize;
      if (rising) {
        for (const ByteRange& run : runs) plan.data.AddData(run.pos, run.size);
      } else {
        AddChain(plan.data, chain, clusterSize);
      }
      return plan;
    }
    // A broken or freed chain: the data most likely follows the first cluster.
  }
  AddWithinPartition(plan.data, p, first, node.size);
  return plan;
}

FilePlan PlanExfatFile(MountContext& context, DeviceHandle& h, const ClusterNode& node, bool followChains) {
  FilePlan plan;
  plan.data.length = node.size;
  if (node.size == 0) return plan;
  const uint64_t clusterSize = context.partition->clusterSize;
  // Chains are followed only for live files, and only when the caller asks for it.
  const bool chain = followChains && node.Kind() == File;
  if (ExfatDataIsContiguous(node, chain)) {
    // One range, not a list of every cluster: a contiguous file of terabytes
    // costs no memory to plan.
    const ByteRange range = ExfatContiguousRange(context, node);
    if (range.size == 0) {
      plan.ok = false;
      plan.problem = "the entry names no data cluster";
      return plan;
    }
    plan.data.AddData(range.pos, range.size);
    return plan;
  }
  ClusterChain clusters = ExfatDataChain(context, h, node, chain);
  if (clusters.empty()) {
    plan.ok = false;
    plan.problem = "the entry names no data cluster";
    return plan;
  }
  if (chain) plan.progressUnit = clusterSize;
  // Neighbouring clusters join into one piece inside AddData, so the number of pieces follows the
  // fragmentation and not the cluster count.
  AddChain(plan.data, clusters, clusterSize);
  return plan;
}

}  // namespace

FilePlan PlanClusterFile(MountContext& context, DeviceHandle& h, const ClusterNode& node, bool followChains) {
  const FileSystemRow* row = context.partition != nullptr ? FileSystemOf(*context.partition) : nullptr;
  if (row != nullptr && row->data == DataLayout::ExfatChain) return PlanExfatFile(context, h, node, followChains);
  if (row != nullptr && row->data == DataLayout::FatChain) return PlanFatFile(context, h, node, followChains);
  FilePlan plan;
  plan.ok = false;
  plan.problem = "not a FAT or exFAT partition";
  return plan;
}

FilePlan PlanCarvedFile(const CarvedNode& node) {
  FilePlan plan;
  plan.data.length = node.size;
  plan.data.AddData(node.offset, node.size);
  return plan;
}

CopyResult CopyFilePlan(TaskContext& context, DeviceHandle& h, const FilePlan& plan, DataSink& sink,
                        const CopyProgressFn& progress, CopyBuffer* buffer) {
  // Resident bytes go out first, at position 0. CopyPlan counts from 0 again, so data pieces in
  // the same plan would land on top of them, and a stream would refuse to move back.
  if (!plan.resident.empty()) {
    const uint64_t n = std::min<uint64_t>(plan.resident.size(), plan.data.length);
    if (n > 0 && !sink.Write(0, plan.resident.data(), n)) {
      CopyResult failed;
      failed.writeFailed = true;
      return failed;
    }
    if (progress) progress(n);
  }
  // Needed even when the plan has no pieces, because CopyPlan calls Finish, which gives the output
  // its length.
  return CopyPlan(context, h, plan.data, sink, progress, buffer);
}

}  // namespace tessaly

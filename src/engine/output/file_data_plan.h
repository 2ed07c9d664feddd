// Where the bytes of a node of a mounted tree lie: the DataPlan that saving,
// `cat` and the viewers copy. One place decides chain versus contiguous
// reading, NTFS runs, resident and sparse data, so every consumer gets the
// same bytes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/device/device_info.h"
#include "engine/fs/file_tree.h"
#include "engine/fs/carved_tree.h"
#include "engine/fs/fat_window.h"
#include "engine/fs/ntfs_read_ahead.h"
#include "engine/output/data_copy.h"

namespace tessaly {

struct FilePlan {
  DataPlan data;
  std::vector<uint8_t> resident;  // NTFS resident data: the file's first bytes, held in memory
  uint64_t progressUnit = kCopyPieceBytes;  // bytes per progress unit (2 MiB, or a cluster for chains)
  bool ok = true;
  bool readFailed = false;  // the MFT record could not be read
  std::string problem;      // why the plan is empty or doubtful
};

// FAT32/FAT16 and exFAT file. `followChains` is the save-options bit 2 (live
// files read through their chain); deleted files are always contiguous, and
// exFAT files whose stream flags mark them contiguous too.
FilePlan PlanClusterFile(MountContext& context, DeviceHandle& h, const ClusterNode& node, bool followChains);

// NTFS file: reads the node's MFT record again (through `ahead` when given:
// an operation planning many files in MFT order) and parses it.
FilePlan PlanRecordFile(MountContext& context, DeviceHandle& h, const RecordNode& node,
                        MftReadAhead* ahead = nullptr);

// ext2/3/4 file: its inode is read again from the node's record offset.
FilePlan PlanExtFile(MountContext& context, DeviceHandle& h, const RecordNode& node);

// A carved file: size bytes from its offset.
FilePlan PlanCarvedFile(const CarvedNode& node);

// Forgets the context's FAT window: it may hold another partition's table or
// an older read. Called at the start and end of every save, read and write.
// Its memory stays as the thread's spare for the next operation (at most one
// 2 MiB window), so viewing file after file does not allocate it anew.
inline void DropFatWindow(MountContext& context) {
  ParkFatWindow(context.fatCache);
  context.fatCacheStart = 0;
  context.fatCacheValid = false;
}

// Copies a plan (resident bytes first, then the device pieces) into `sink`.
// `buffer` as for CopyPlan: the operation's read buffer, or null for one of its own.
CopyResult CopyFilePlan(TaskContext& context, DeviceHandle& h, const FilePlan& plan, DataSink& sink,
                        const CopyProgressFn& progress = {}, CopyBuffer* buffer = nullptr);

}  // namespace tessaly

// Copying device bytes into a DataSink: the pieces of a file's data in file
// order, read in 2 MiB pieces with the tail rounded up to whole sectors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/device/device_log.h"
#include "engine/output/data_sink.h"
#include "engine/task/task_state.h"
#include "engine/util/limits.h"
#include "platform/platform_memory.h"

namespace tessaly {

constexpr uint64_t kCopyPieceBytes = limits::kCopyPieceBytes;

// One stretch of a file's data: `length` bytes at absolute device `offset`,
// or `length` zero bytes (a sparse run), or an NTFS compression unit of
// `length` bytes expanded from the stored bytes at the plan's
// sources[firstSource, firstSource + sourceCount) (`offset` is the first
// source's, for messages). Of a unit only the first `keep` bytes are the
// file's; the rest reads as zeros.
struct DataPiece {
  uint64_t offset = 0;
  uint64_t length = 0;
  bool zero = false;
  bool compressed = false;
  uint32_t firstSource = 0;
  uint32_t sourceCount = 0;
  uint64_t keep = 0;
};

// A stretch of device bytes that holds part of a compression unit's stored form.
struct DataSource {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Where a file's bytes come from, in file order. The file is exactly `length`
// bytes: pieces beyond it are cut, and a shortfall reads as zeros.
struct DataPlan {
  std::vector<DataPiece> pieces;
  std::vector<DataSource> sources;  // stored bytes of the compressed pieces
  uint64_t length = 0;

  // Appends a device stretch, joined to the previous one when it continues it.
  void AddData(uint64_t offset, uint64_t bytes);
  void AddZeros(uint64_t bytes);
  // Appends a compression unit of `unitBytes` stored in `stored` (in order).
  void AddCompressedUnit(uint64_t unitBytes, const std::vector<DataSource>& stored);
  // Bytes from `position` on read as zeros and are not read from the device
  // (data past a file's valid length).
  void ZeroFrom(uint64_t position);
  // Total bytes the pieces stand for.
  uint64_t PieceBytes() const;
};

struct CopyResult {
  bool readFailed = false;       // some bytes could not be read; they are zeros in the output
  uint64_t firstFailedOffset = 0;
  bool writeFailed = false;      // the output refused bytes; nothing more was written
  bool cancelled = false;        // stopped at CancelRequested; the output keeps what was written
};

// The read buffer of one operation, kept across the files it copies. It grows
// to the largest piece asked of it (at most a copy piece and a sector) and is
// never cleared as a whole: each read zero-fills only the bytes it asks for,
// so a small file costs a small buffer and no 2 MiB clear.
//
// Its memory comes from, and goes back to, one spare buffer per thread: the
// operations of a save (a file each) or of a window follow each other, and
// fresh memory costs a page fault for every page touched.
class CopyBuffer {
 public:
  CopyBuffer() = default;
  ~CopyBuffer();
  CopyBuffer(const CopyBuffer&) = delete;
  CopyBuffer& operator=(const CopyBuffer&) = delete;
  // At least `bytes` bytes; their content is undefined.
  uint8_t* Reserve(size_t bytes);

 private:
  platform::PieceMemory data_;
  size_t size_ = 0;
};

// Called after every piece with the number of file bytes handled so far.
using CopyProgressFn = std::function<void(uint64_t bytesDone)>;

// Copies `plan` into `sink` and, unless cancelled or the output failed, sets
// the output to plan.length bytes. A failed read is logged with the read line
// and copied as zeros (unreadable sectors only, when the device reads single
// sectors), so one bad sector does not cost the rest of the file.
// `buffer` is the operation's read buffer (a new one for this call when null).
CopyResult CopyPlan(TaskContext& context, DeviceHandle& h, const DataPlan& plan, DataSink& sink,
                    const CopyProgressFn& progress = {}, CopyBuffer* buffer = nullptr);

}  // namespace tessaly

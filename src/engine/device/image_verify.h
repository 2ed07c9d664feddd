// Checking an evidence image against the media hash it stores: the whole
// disk it holds is read again and its MD5 compared with the stored one.
#pragma once

#include <cstdint>
#include <string>

#include "engine/task/task_state.h"

namespace tessaly {

enum class ImageVerifyStatus {
  Match,         // the media MD5 equals the stored one
  Mismatch,      // it differs (or parts of the media could not be read)
  NotEvidence,   // the device is no EWF image
  NoStoredHash,  // the image stores no MD5
  SegmentMissing,  // the segment that would store the MD5 is missing (the rest was read and hashed)
  NotOpened,     // the device could not be opened (logged)
  Cancelled,     // CancelRequested stopped it
};

struct ImageVerifyResult {
  ImageVerifyStatus status = ImageVerifyStatus::NotOpened;
  std::string computedMd5;  // lower-case hex; empty unless the media was read to the end
  std::string storedMd5;
  uint64_t unreadBytes = 0;  // bytes that could not be read and were hashed as zeros
  std::string missingSegment;  // the first segment of the set found missing, by file name
};

// Reads `context.device` from start to end in 2 MiB pieces and compares the
// MD5 of its media with the one the image stores. Progress goes to
// context.progressWindow (range: the number of pieces, a step per piece);
// read failures are logged to context.logWindow ("读取设备失败: %s,%I64d")
// and hashed as zeros, so they show as a mismatch.
ImageVerifyResult VerifyImageHash(const TaskContext& context);

}  // namespace tessaly

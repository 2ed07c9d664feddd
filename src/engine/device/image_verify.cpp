#include "engine/device/image_verify.h"

#include <vector>

#include "engine/device/device_info.h"
#include "engine/device/device_log.h"
#include "engine/util/md5.h"

namespace tessaly {

ImageVerifyResult VerifyImageHash(const TaskContext& context) {
  ImageVerifyResult result;
  DeviceInfo* device = context.device;
  if (device == nullptr) return result;
  if (device->kind != ImageFile || device->container.format != ContainerEwf) {
    result.status = ImageVerifyStatus::NotEvidence;
    return result;
  }
  result.storedMd5 = device->container.storedMd5;
  result.missingSegment = device->container.missingSegment;
  // With a later segment missing, the MD5 (kept in the last segment) may be
  // missing with it: what is there is still read and hashed, so the report
  // names the segment and shows what could be read.
  if (result.storedMd5.empty() && result.missingSegment.empty()) {
    result.status = ImageVerifyStatus::NoStoredHash;
    return result;
  }
  DeviceHandle h{device};
  if (!OpenDevice(h, AccessRead)) {
    LogOpenFailure(context.logWindow, "error", DeviceLogName(device), LogError);
    return result;
  }
  uint64_t size = 0;
  if (!DeviceSize(h, &size)) size = device->sizeBytes;

  constexpr uint32_t kPiece = 2u << 20;
  std::vector<uint8_t> buffer(kPiece);
  Md5 md5;
  SendProgressRange(context.progressWindow, (size + kPiece - 1) / kPiece);
  for (uint64_t offset = 0; offset < size; offset += kPiece) {
    if (IsCancelRequested()) {
      result.status = ImageVerifyStatus::Cancelled;
      return result;
    }
    const uint32_t length = size - offset < kPiece ? static_cast<uint32_t>(size - offset) : kPiece;
    const uint32_t got = ReadDeviceLogged(h, context.logWindow, buffer.data(), length, offset);
    // A short or failed read leaves zeros in the rest of the piece; the hash
    // still covers every byte of the media, so the damage shows as a mismatch.
    if (got < length) result.unreadBytes += length - got;
    md5.Update(buffer.data(), length);
    SendProgressStep(context.progressWindow);
  }
  CloseDevice(h);
  result.computedMd5 = md5.FinishHex();
  if (result.storedMd5.empty())
    result.status = ImageVerifyStatus::SegmentMissing;
  else
    result.status = result.computedMd5 == result.storedMd5 && result.unreadBytes == 0 ? ImageVerifyStatus::Match
                                                                                     : ImageVerifyStatus::Mismatch;
  return result;
}

}  // namespace tessaly

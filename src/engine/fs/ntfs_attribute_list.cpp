#include "engine/fs/ntfs_attribute_list.h"

#include <algorithm>
#include <set>
#include <string>

#include "engine/device/device_log.h"
#include "engine/device/partition_info.h"
#include "engine/fs/ntfs_runlist.h"

namespace tessaly {
namespace {

constexpr uint32_t kTypeStandardInformation = 0x10;
constexpr uint32_t kTypeFileName = 0x30;
constexpr uint32_t kTypeData = 0x80;
constexpr size_t kMinEntryLength = 0x1A;  // type, length, name fields, VCN, reference, id
constexpr uint16_t kRecordInUse = 1;

// End of the partition, or of the device when the partition's size is unknown.
uint64_t PartitionEnd(const MountContext& context) {
  const PartitionInfo& p = *context.partition;
  uint64_t end = UINT64_MAX;
  if (p.sizeBytes != 0) return CheckedAdd(p.startOffset, p.sizeBytes, &end) ? end : UINT64_MAX;
  if (context.device != nullptr && context.device->sizeBytes != 0) return context.device->sizeBytes;
  return end;
}

void Warn(MountContext& context, uint32_t recordNumber, const std::string& what) {
  Log(context.logWindow, "warning", DeviceLogName(context.device) + ": MFT record " + std::to_string(recordNumber) + ": " + what,
      LogWarning);
}

}  // namespace

bool LocateMftRecord(const MountContext& context, uint64_t number, uint64_t* offset, uint32_t* recordSize) {
  for (const auto& [start, extent] : context.mftExtents) {
    if (extent.recordSize == 0) continue;
    const uint64_t first = extent.firstRecord;
    const uint64_t count = extent.length / extent.recordSize;
    if (number < first || number - first >= count) continue;
    *offset = start + (number - first) * extent.recordSize;  // inside the extent, cannot wrap
    *recordSize = extent.recordSize;
    return true;
  }
  return false;
}

bool LoadNonResidentAttributeList(MountContext& context, DeviceHandle& handle, ByteView attribute,
                                  uint32_t recordNumber, std::vector<uint8_t>& out) {
  out.clear();
  const PartitionInfo* partition = context.partition;
  if (partition == nullptr || partition->clusterSize == 0) return false;
  const uint16_t runListOffset = attribute.U16(32);
  if (runListOffset == 0 || runListOffset >= attribute.size()) return false;
  const uint64_t claimed = attribute.U64(48);
  if (claimed == 0) return false;
  const uint64_t size = std::min(claimed, kMaxAttributeListBytes);
  if (claimed > size)
    Warn(context, recordNumber,
         "attribute list claims " + std::to_string(claimed) + " bytes, only the first " + std::to_string(size) +
             " are read");
  std::vector<Extent> runs;
  DecodeRunList(attribute.Sub(runListOffset), runs, 4096);
  const uint64_t clusterSize = partition->clusterSize;
  const uint64_t end = PartitionEnd(context);
  out.assign(size, 0);
  uint64_t filled = 0;
  for (const Extent& run : runs) {
    if (filled >= size) break;
    uint64_t runBytes = 0;
    if (!CheckedMul(run.length, clusterSize, &runBytes)) runBytes = UINT64_MAX;
    const uint64_t take = std::min(runBytes, size - filled);
    if (run.start != 0) {
      // Clusters outside the partition belong to something else: stop there
      // and keep what came before.
      uint64_t at = 0, last = 0;
      if (!CheckedMul(run.start, clusterSize, &at) || !CheckedAdd(at, partition->startOffset, &at) ||
          !CheckedAdd(at, take, &last) || last > end) {
        Warn(context, recordNumber,
             "attribute list run at cluster " + std::to_string(run.start) + " lies outside the partition");
        break;
      }
      ReadDeviceLogged(handle, context.logWindow, out.data() + filled, static_cast<uint32_t>(take), at);
    }
    filled += take;
  }
  return true;
}

void FollowAttributeList(MountContext& context, DeviceHandle& handle, ByteView list, MftRecordInfo& info) {
  // While the MFT's own extents are being worked out there is nowhere to
  // look records up yet; record 0 is parsed again once they are known.
  if (context.mftExtents.empty()) return;
  std::set<uint64_t> seen;
  std::vector<uint8_t> buffer;
  uint64_t outside = 0, firstOutside = 0, foreign = 0, firstForeign = 0;
  size_t pos = 0;
  while (list.Has(pos, kMinEntryLength)) {
    const uint32_t type = list.U32(pos);
    const uint16_t entryLength = list.U16(pos + 4);
    // Real entries are never shorter than their fixed fields; a shorter
    // length is damage and ends the walk (it also bounds the entry count).
    if (entryLength < kMinEntryLength) break;
    const uint64_t number = list.U64(pos + 16) & 0x0000FFFFFFFFFFFFull;
    pos += entryLength;
    if (type != kTypeData && type != kTypeFileName && type != kTypeStandardInformation) continue;
    // The base record's own attributes are already parsed; every other
    // record is read once, which also keeps repeated or cyclic names harmless.
    if (number == info.recordNumber || !seen.insert(number).second) continue;
    uint64_t offset = 0;
    uint32_t recordSize = 0;
    if (!LocateMftRecord(context, number, &offset, &recordSize) || recordSize < kMinMftRecordSize ||
        recordSize > kMaxMftRecordSize) {
      if (outside++ == 0) firstOutside = number;
      continue;
    }
    buffer.resize(recordSize);
    ReadDeviceLogged(handle, context.logWindow, buffer.data(), recordSize, offset);
    if (ParseMftRecord(context, handle, buffer.data(), recordSize, info, number, MftParseMode::Extension)) {
      info.extensionRecords.push_back(static_cast<uint32_t>(number));
    } else if (foreign++ == 0) {
      firstForeign = number;
    }
  }
  if (outside != 0)
    Warn(context, info.recordNumber,
         "attribute list names " + std::to_string(outside) + " record(s) outside the MFT, first " +
             std::to_string(firstOutside));
  // A deleted file's extension records are often reused by other files
  // since; that is expected and not worth a line.
  if (foreign != 0 && (info.headerFlags & kRecordInUse) != 0)
    Warn(context, info.recordNumber,
         "attribute list names " + std::to_string(foreign) + " record(s) that do not belong to it, first " +
             std::to_string(firstForeign));
}

}  // namespace tessaly

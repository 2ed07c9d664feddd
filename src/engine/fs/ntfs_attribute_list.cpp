#include "engine/fs/ntfs_attribute_list.h"

#include <algorithm>
#include <set>

#include "engine/device/partition_info.h"
#include "engine/fs/ntfs_runlist.h"

namespace tessaly {
namespace {

constexpr uint32_t kTypeFileName = 0x30;
constexpr uint32_t kTypeData = 0x80;
constexpr size_t kMinEntryLength = 0x1A;  // type, length, name fields, VCN, reference, id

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
                                  std::vector<uint8_t>& out) {
  out.clear();
  const PartitionInfo* partition = context.partition;
  if (partition == nullptr || partition->clusterSize == 0) return false;
  const uint16_t runListOffset = attribute.U16(32);
  if (runListOffset == 0 || runListOffset >= attribute.size()) return false;
  const uint64_t size = std::min<uint64_t>(attribute.U64(48), kMaxAttributeListBytes);
  if (size == 0) return false;
  std::vector<Extent> runs;
  DecodeRunList(attribute.Sub(runListOffset), runs, 4096);
  const uint64_t clusterSize = partition->clusterSize;
  out.assign(size, 0);
  uint64_t filled = 0;
  for (const Extent& run : runs) {
    uint64_t runBytes = 0;
    if (!CheckedMul(run.length, clusterSize, &runBytes)) runBytes = UINT64_MAX;
    const uint64_t take = std::min(runBytes, size - filled);
    if (run.start != 0) {
      uint64_t at = 0;
      if (!CheckedMul(run.start, clusterSize, &at) || !CheckedAdd(at, partition->startOffset, &at)) return false;
      if (ReadDevice(handle, out.data() + filled, static_cast<uint32_t>(take), at) == 0)
        LogReadFailure(context.logWindow, "error", NtfsDeviceName(context), LogError, at);
    }
    filled += take;
    if (filled >= size) break;
  }
  return true;
}

void FollowAttributeList(MountContext& context, DeviceHandle& handle, ByteView list, MftRecordInfo& info) {
  std::set<uint64_t> read;
  std::vector<uint8_t> buffer;
  size_t pos = 0;
  while (list.Has(pos, kMinEntryLength)) {
    const uint32_t type = list.U32(pos);
    const uint16_t entryLength = list.U16(pos + 4);
    // Real entries are never shorter than their fixed fields; a shorter
    // length is damage and ends the walk (it also bounds the entry count).
    if (entryLength < kMinEntryLength) break;
    const uint64_t number = list.U64(pos + 16) & 0x0000FFFFFFFFFFFFull;
    pos += entryLength;
    if (type != kTypeData && type != kTypeFileName) continue;
    if (number == info.recordNumber || !read.insert(number).second) continue;
    uint64_t offset = 0;
    uint32_t recordSize = 0;
    if (!LocateMftRecord(context, number, &offset, &recordSize)) continue;
    if (recordSize < kMinMftRecordSize || recordSize > kMaxMftRecordSize) continue;
    buffer.assign(recordSize, 0);
    if (ReadDevice(handle, buffer.data(), recordSize, offset) == 0)
      LogReadFailure(context.logWindow, "error", NtfsDeviceName(context), LogError, offset);
    if (ParseMftRecord(context, handle, buffer.data(), recordSize, info, number, MftParseMode::Extension))
      info.extensionRecords.push_back(static_cast<uint32_t>(number));
  }
}

}  // namespace tessaly

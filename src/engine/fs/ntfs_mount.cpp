// Mounting an NTFS partition: find the MFT's extents, walk every record in
// 2 MiB chunks, make one node per named record, finish the tree.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/device/device_log.h"
#include "engine/device/partition_info.h"
#include "engine/fs/ntfs_reader.h"
#include "engine/util/bytes.h"

namespace tessaly {
namespace {

constexpr uint32_t kChunkBytes = 2 * 1024 * 1024;
constexpr uint32_t kRootRecord = 5;
constexpr uint32_t kFirstUserRecord = 12;  // records below are metadata files
// $Extend is the one metadata file listed: it is the folder of $Quota,
// $ObjId, $Reparse and the other later metadata files, which would otherwise
// show as a lost folder under "Extra Found Files".
constexpr uint32_t kExtendRecord = 11;
constexpr uint32_t kNoRecordNumber = 0xFFFFFFFF;

bool SaneRecordSize(uint32_t recordSize) {
  return recordSize >= kMinMftRecordSize && recordSize <= kMaxMftRecordSize;
}

// End of the area the MFT may occupy: the partition, or the device when the
// partition's size is unknown. Runs reaching past it are damage and are cut,
// so a corrupt length cannot make the walk read forever.
uint64_t AreaEnd(const MountContext& context) {
  const PartitionInfo& p = *context.partition;
  const uint64_t deviceEnd = context.device->sizeBytes != 0 ? context.device->sizeBytes : UINT64_MAX;
  if (p.sizeBytes != 0) {
    // A boot sector may claim more sectors than the device has; records past
    // the device end cannot be read, so they are not walked either.
    uint64_t end = 0;
    return CheckedAdd(p.startOffset, p.sizeBytes, &end) ? std::min(end, deviceEnd) : deviceEnd;
  }
  return deviceEnd;
}

// Adds one extent, cut to the MFT area and to whole records.
void AddExtent(MountContext& context, uint64_t offset, uint64_t length, uint32_t firstRecord, uint32_t recordSize) {
  const uint64_t end = AreaEnd(context);
  if (offset >= end || recordSize == 0) return;
  length = std::min(length, end - offset);
  length -= length % recordSize;
  if (length == 0) return;
  context.mftExtents.emplace(offset, MftExtent{firstRecord, recordSize, length});
}

// Extents from the $MFT's own runs: each run continues the record numbering.
bool ExtentsFromRuns(MountContext& context, const std::vector<Extent>& runs) {
  context.mftExtents.clear();
  const PartitionInfo& p = *context.partition;
  uint64_t running = 0;
  for (const Extent& run : runs) {
    uint64_t bytes = 0;
    if (!CheckedMul(run.length, p.clusterSize, &bytes)) break;
    if (running > kNoRecordNumber - 1) break;
    uint64_t offset = 0;
    if (run.start != 0 && bytes != 0 && CheckedMul(run.start, p.clusterSize, &offset) &&
        CheckedAdd(offset, p.startOffset, &offset))
      AddExtent(context, offset, bytes, static_cast<uint32_t>(running), p.recordSize);
    running += bytes / p.recordSize;
  }
  return !context.mftExtents.empty();
}

// Reads record 0 of an MFT at `offset` and makes the extents from its runs.
// When the record has an attribute list, the $MFT's $DATA continues in
// extension records; those lie inside the part of the MFT already known, so
// record 0 is parsed again with the extents so far until its runs stop
// growing (a few rounds at most: each round must add runs).
bool ExtentsFromRecordZero(MountContext& context, DeviceHandle& handle, uint64_t offset) {
  constexpr int kMaxRounds = 8;
  const uint32_t recordSize = context.partition->recordSize;
  std::vector<uint8_t> original(recordSize, 0);
  if (ReadDeviceLogged(handle, context.logWindow, original.data(), recordSize, offset) == 0) return false;
  context.mftExtents.clear();
  std::vector<uint8_t> record = original;  // the parse fixes up in place
  MftRecordInfo info;
  if (!ParseMftRecord(context, handle, record.data(), recordSize, info, 0, MftParseMode::TopLevel)) return false;
  if (!ExtentsFromRuns(context, info.runs)) return false;
  std::vector<Extent> known = info.runs;
  for (int round = 0; round < kMaxRounds && info.hasAttributeList; ++round) {
    record = original;
    if (!ParseMftRecord(context, handle, record.data(), recordSize, info, 0, MftParseMode::TopLevel) ||
        info.runs.size() <= known.size())
      break;
    if (!ExtentsFromRuns(context, info.runs)) {
      ExtentsFromRuns(context, known);  // keep what record 0 alone gave
      break;
    }
    known = info.runs;
  }
  return true;
}

// Extents of a partition rebuilt by a scan: the MFT runs found inside it
// with its record size, starting a whole number of records past a cluster
// boundary.
void ExtentsFromScan(MountContext& context) {
  const PartitionInfo& p = *context.partition;
  const uint64_t end = AreaEnd(context);
  const auto& runs = context.device->scanResult.mftRuns;
  for (auto it = runs.lower_bound(p.startOffset); it != runs.end() && it->first < end; ++it) {
    const MftRun& run = it->second;
    if (run.recordSize != p.recordSize || run.recordSize == 0) continue;
    uint64_t within = it->first - p.startOffset;
    if (p.clusterSize != 0) within %= p.clusterSize;
    if (within % run.recordSize != 0) continue;
    AddExtent(context, it->first, run.length, run.firstRecord, run.recordSize);
  }
}

void MakeNode(MountContext& context, const MftRecordInfo& info, uint64_t recordOffset) {
  RecordNode node;
  node.flags = info.kind;
  node.recordNumber = info.recordNumber;
  node.recordOffset = recordOffset;
  node.size = info.size;
  node.createTime = info.createTime;
  node.modifyTime = info.modifyTime;
  node.accessTime = info.accessTime;
  node.name = info.name;
  const uint32_t parent = info.ParentRecord();
  if (IsDirectoryKind(info.kind)) {
    ++context.directoriesFound;
  } else {
    ++context.filesFound;
    context.bytesInFiles += info.size;
  }
  // Each named stream is listed beside its file (or folder) as a file of its
  // own, "name:stream", read from the same record.
  const RecordNode& stored = context.recordTree.Insert(parent, std::move(node));
  const bool deleted = info.kind == DeletedFile || info.kind == DeletedDirectory;
  for (const MftNamedStream& stream : info.namedStreams) {
    RecordNode streamNode = stored;
    streamNode.flags = static_cast<uint8_t>((deleted ? DeletedFile : File) | kNamedStreamNode);
    streamNode.size = stream.size;
    streamNode.name = info.name + u":" + stream.name;
    context.recordTree.Insert(parent, std::move(streamNode));
    ++context.filesFound;
    context.bytesInFiles += stream.size;
  }
}

// Walks every extent in chunks; returns false when cancelled.
bool WalkMft(MountContext& context, DeviceHandle& handle) {
  const PartitionInfo& p = *context.partition;
  const uint32_t recordSize = p.recordSize;
  uint64_t totalSlots = 0;
  for (const auto& entry : context.mftExtents) totalSlots += entry.second.length / entry.second.recordSize;
  SendProgressRange(context.progressWindow, totalSlots);
  if (!SaneRecordSize(recordSize)) return true;  // no record can parse

  // A failed record is stepped over by one sector, never by more than a record.
  uint32_t step = IsSaneSectorSize(p.bytesPerSector) ? p.bytesPerSector : 512;
  step = std::min(step, recordSize);
  // Chunks hold whole records, so no record straddles two chunks.
  // A small MFT needs no 2 MiB chunk: the chunk is as large as the longest
  // extent (in whole records) and is not cleared, as each read zero-fills
  // what it cannot read.
  uint64_t longestExtent = recordSize;
  for (const auto& entry : context.mftExtents) longestExtent = std::max(longestExtent, entry.second.length);
  const uint64_t longestRecords = (longestExtent + recordSize - 1) / recordSize * recordSize;
  const uint32_t chunkCapacity =
      static_cast<uint32_t>(std::min<uint64_t>(kChunkBytes / recordSize * recordSize, longestRecords));
  const auto chunk = std::make_unique_for_overwrite<uint8_t[]>(chunkCapacity);
  MftRecordInfo info;
  uint64_t slot = 0;
  uint64_t recordsBefore = 0;  // record slots of the extents already walked

  for (const auto& [extentOffset, extent] : context.mftExtents) {
    for (uint64_t done = 0; done < extent.length; done += chunkCapacity) {
      const uint32_t chunkLength = static_cast<uint32_t>(std::min<uint64_t>(chunkCapacity, extent.length - done));
      ReadDeviceLogged(handle, context.logWindow, chunk.get(), chunkLength, extentOffset + done);
      const ByteView view(chunk.get(), chunkLength);
      for (uint32_t pos = 0; uint64_t{pos} + recordSize <= chunkLength;) {
        if (IsCancelRequested()) return false;
        // Records of the NTFS 3.0 layout carry no number: it follows from
        // the record's place in its extent.
        uint64_t expected = view.U32(pos + 44);
        if (view.U16(pos + 4) == 0x2A) {
          const uint64_t index = (done + pos) / recordSize;
          expected = extent.firstRecord != kNoRecordNumber ? extent.firstRecord + index : recordsBefore + index;
        }
        if (!ParseMftRecord(context, handle, chunk.get() + pos, recordSize, info, expected, MftParseMode::TopLevel)) {
          pos += step;
        } else {
          const uint32_t parent = info.ParentRecord();
          const bool metadata =
              parent == kRootRecord && info.recordNumber < kFirstUserRecord && info.recordNumber != kExtendRecord;
          // Extension records hold attributes of their base record's file;
          // they are read through its attribute list, not listed themselves.
          if (parent != 0 && !metadata && info.baseReference == 0)
            MakeNode(context, info, extentOffset + done + pos);
          pos += recordSize;
        }
        SendProgressPos(context.progressWindow, slot);
        ++slot;
      }
    }
    recordsBefore += extent.length / extent.recordSize;
  }
  return true;
}

}  // namespace

MountStatus MountNtfs(MountContext& context) {
  context.Reset();
  if (context.device == nullptr || context.partition == nullptr) return MountStatus::DeviceNotOpened;
  DeviceHandle handle;
  handle.device = context.device;
  if (!OpenDevice(handle)) {
    LogOpenFailure(context.logWindow, "error", DeviceLogName(context.device), LogError);
    return MountStatus::DeviceNotOpened;
  }
  const PartitionInfo& p = *context.partition;
  if (p.origin == OriginTable || p.origin == OriginQuickScan) {
    // Record 0 of the MFT, else record 0 of its mirror, gives the extents.
    bool found = SaneRecordSize(p.recordSize) && p.clusterSize != 0 && p.firstTableOffset != kTableOffsetUnset &&
                 ExtentsFromRecordZero(context, handle, p.firstTableOffset);
    if (!found && SaneRecordSize(p.recordSize) && p.clusterSize != 0 && p.secondTableOffset != kTableOffsetUnset &&
        p.secondTableOffset != p.firstTableOffset)
      found = ExtentsFromRecordZero(context, handle, p.secondTableOffset);
    if (!found) {
      context.mftExtents.clear();
      CloseDevice(handle);
      return MountStatus::NoTree;
    }
  } else {
    ExtentsFromScan(context);
  }

  RecordNode rootNode;
  rootNode.flags = Directory;
  rootNode.recordNumber = kRootRecord;
  rootNode.linked = 1;
  rootNode.name = u"Root";
  RecordNode* root = &context.recordTree.Insert(0, std::move(rootNode));
  const bool completed = WalkMft(context, handle);
  CloseDevice(handle);
  FinishRecordTree(context, root);
  return completed ? MountStatus::Done : MountStatus::Cancelled;
}

}  // namespace tessaly

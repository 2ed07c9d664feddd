// MFT record parsing: update-sequence fix-ups, header, and the attributes
// this system uses ($STANDARD_INFORMATION, $ATTRIBUTE_LIST, $FILE_NAME and
// $DATA: the unnamed one, or a named stream when one is asked for).
#include <algorithm>
#include <cstring>

#include "engine/device/device_log.h"
#include "engine/device/partition_info.h"
#include "engine/fs/ntfs_attribute_list.h"
#include "engine/fs/ntfs_read_ahead.h"
#include "engine/fs/ntfs_reader.h"
#include "engine/fs/ntfs_runlist.h"

namespace tessaly {
namespace {

constexpr uint32_t kFileSignature = 0x454C4946;  // "FILE"
constexpr size_t kFixupStride = 512;
constexpr uint32_t kTypeStandardInformation = 0x10;
constexpr uint32_t kTypeAttributeList = 0x20;
constexpr uint32_t kTypeFileName = 0x30;
constexpr uint32_t kTypeData = 0x80;
constexpr uint32_t kTypeEnd = 0xFFFFFFFF;

// The content of a resident attribute, clamped to the attribute.
ByteView ResidentContent(ByteView attribute) {
  return attribute.Sub(attribute.U16(20), attribute.U32(16));
}

void TakeStandardInformation(ByteView attribute, MftRecordInfo& info, bool extension) {
  // The base record's own times win; an extension record's copy serves only
  // a base record that holds none.
  if (extension && (info.createTime | info.modifyTime | info.accessTime) != 0) return;
  const ByteView content = ResidentContent(attribute);
  info.createTime = content.U64(0);
  info.modifyTime = content.U64(8);
  info.accessTime = content.U64(24);
}

void TakeFileName(ByteView attribute, MftRecordInfo& info) {
  const ByteView content = ResidentContent(attribute);
  const uint8_t nameSpace = content.U8(65);
  // The first name is always taken; a later one replaces it only when it is
  // a Win32 (or Win32-and-DOS) name, so DOS 8.3 and POSIX names lose.
  // Names in extension records follow the same rule, after the base
  // record's own names.
  if ((nameSpace == 0 || nameSpace == 2) && info.hasFileName) return;
  info.hasFileName = true;
  info.parentReference = content.U64(0);
  info.nameLength = content.U8(64);
  info.nameSpace = nameSpace;
  const ByteView chars = content.Sub(66, size_t{info.nameLength} * 2);
  info.name.resize(chars.size() / 2);
  for (size_t i = 0; i < info.name.size(); ++i) info.name[i] = static_cast<char16_t>(chars.U16(2 * i));
  info.fileNameSize = std::max(info.fileNameSize, content.U64(48));
}

// A record holds at most a few dozen attributes; the cap bounds what a
// damaged attribute list can add through its extension records.
constexpr size_t kMaxNamedStreams = 1024;

std::u16string AttributeName(ByteView attribute) {
  const ByteView chars = attribute.Sub(attribute.U16(10), size_t{attribute.U8(9)} * 2);
  std::u16string name(chars.size() / 2, u'\0');
  for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char16_t>(chars.U16(2 * i));
  return name;
}

// Notes a named stream; its size comes from the piece that starts it.
void NoteNamedStream(ByteView attribute, std::u16string name, MftRecordInfo& info) {
  const bool nonResident = attribute.U8(8) != 0;
  const bool starts = !nonResident || attribute.U64(16) == 0;
  const uint64_t size = nonResident ? attribute.U64(48) : ResidentContent(attribute).size();
  for (MftNamedStream& known : info.namedStreams) {
    if (known.name != name) continue;
    if (starts) known.size = size;
    return;
  }
  if (info.namedStreams.size() < kMaxNamedStreams)
    info.namedStreams.push_back(MftNamedStream{std::move(name), starts ? size : 0});
}

void TakeData(ByteView attribute, MftRecordInfo& info) {
  if (attribute.U8(9) != 0) {
    std::u16string name = AttributeName(attribute);
    if (name.empty()) return;  // a name that lies outside the attribute
    const bool wanted = name == info.dataStream;
    NoteNamedStream(attribute, std::move(name), info);
    if (!wanted) return;
  } else if (!info.dataStream.empty()) {
    return;  // a named stream is asked for, not the file's own data
  }
  info.nonResident = attribute.U8(8);
  if (info.nonResident == 0) {
    const ByteView content = ResidentContent(attribute);
    if (content.size() != 0) info.residentData.assign(content.data(), content.data() + content.size());
    // The bytes actually present, not a length field that may claim more.
    info.hasDataSize = true;
    info.dataSize = content.size();
    return;
  }
  MftDataPiece piece;
  piece.firstVcn = attribute.U64(16);
  piece.firstRun = static_cast<uint32_t>(info.runs.size());
  const uint16_t runListOffset = attribute.U16(32);
  if (runListOffset == 0 || runListOffset == 0xFFFF || attribute.U32(4) < 25) {
    if (info.runs.size() < kMaxRunsPerParse) info.runs.push_back(Extent{0, 0});
  } else if (runListOffset < attribute.size()) {
    DecodeRunList(attribute.Sub(runListOffset), info.runs);
  }
  // Only the piece that starts the content carries its sizes; later pieces
  // (extension records) hold zeros there.
  if (piece.firstVcn == 0 && !info.hasDataSize) {
    info.hasDataSize = true;
    info.dataSize = attribute.U64(48);
    info.initializedSize = attribute.U64(56);
    info.dataFlags = attribute.U16(12);
    info.compressionShift = attribute.U8(34);
  }
  piece.runCount = static_cast<uint32_t>(info.runs.size() - piece.firstRun);
  info.dataPieces.push_back(piece);
}

// Joins the $DATA pieces in the order of their first VCN, so the runs go
// from the file's first cluster to its last.
void OrderDataPieces(MftRecordInfo& info) {
  auto byVcn = [](const MftDataPiece& a, const MftDataPiece& b) { return a.firstVcn < b.firstVcn; };
  if (info.dataPieces.size() < 2 || std::is_sorted(info.dataPieces.begin(), info.dataPieces.end(), byVcn)) return;
  std::stable_sort(info.dataPieces.begin(), info.dataPieces.end(), byVcn);
  std::vector<Extent> joined;
  joined.reserve(info.runs.size());
  for (MftDataPiece& piece : info.dataPieces) {
    const uint32_t first = static_cast<uint32_t>(joined.size());
    joined.insert(joined.end(), info.runs.begin() + piece.firstRun,
                  info.runs.begin() + piece.firstRun + piece.runCount);
    piece.firstRun = first;
  }
  info.runs.swap(joined);
}

}  // namespace

void MftRecordInfo::Clear() {
  recordNumber = 0;
  kind = NodeEmpty;
  headerFlags = 0;
  baseReference = 0;
  runs.clear();
  createTime = modifyTime = accessTime = 0;
  parentReference = 0;
  hasFileName = false;
  size = 0;
  nameLength = 0;
  nameSpace = 0;
  name.clear();
  nonResident = 0;
  residentData.clear();
  hasDataSize = false;
  dataSize = fileNameSize = initializedSize = 0;
  dataFlags = 0;
  compressionShift = 0;
  hasAttributeList = false;
  attributeListNonResident = false;
  extensionRecords.clear();
  dataPieces.clear();
  namedStreams.clear();
}

uint8_t MftKindFromFlags(uint16_t flags) {
  switch (flags) {
    case 0: return DeletedFile;
    case 1:
    case 13: return File;
    case 2: return DeletedDirectory;
    case 3:
    case 7: return Directory;
    default: return OtherRecord;
  }
}

bool ApplyMftFixups(uint8_t* record, uint32_t recordSize) {
  const ByteView view(record, recordSize);
  const uint8_t usaOffset = view.U8(4);
  if (usaOffset != 0x30 && usaOffset != 0x2A) return false;
  const size_t strides = recordSize / kFixupStride;
  if (strides == 0 || !view.Has(usaOffset, 2 + 2 * strides)) return false;
  const uint16_t sequence = view.U16(usaOffset);
  // Check every stride before changing anything, so a torn record stays as read.
  for (size_t i = 0; i < strides; ++i)
    if (view.U16(i * kFixupStride + kFixupStride - 2) != sequence) return false;
  for (size_t i = 0; i < strides; ++i)
    std::memcpy(record + i * kFixupStride + kFixupStride - 2, record + usaOffset + 2 + 2 * i, 2);
  return true;
}

bool ParseMftRecord(MountContext& context, DeviceHandle& handle, uint8_t* record, uint32_t recordSize,
                    MftRecordInfo& info, uint64_t expectedNumber, MftParseMode mode) {
  const bool topLevel = mode == MftParseMode::TopLevel;
  if (topLevel) info.Clear();
  if (record == nullptr || recordSize < kMinMftRecordSize || recordSize > kMaxMftRecordSize) return false;
  const ByteView view(record, recordSize);
  if (view.U32(0) != kFileSignature) return false;
  if (!ApplyMftFixups(record, recordSize)) return false;
  const bool oldLayout = view.U8(4) == 0x2A;  // NTFS 3.0 records carry no number
  if (topLevel) {
    if (oldLayout) {
      info.recordNumber = static_cast<uint32_t>(expectedNumber);
    } else {
      if (expectedNumber != view.U32(44)) return false;
      info.recordNumber = view.U32(44);
    }
    info.headerFlags = view.U16(22);
    info.kind = MftKindFromFlags(info.headerFlags);
    // Kept whole: an extension record of $MFT names record 0, so only the
    // sequence number in the upper bits tells it from a base record.
    info.baseReference = view.U64(32);
  } else if ((view.U64(32) & 0xFFFFFFFFull) != info.recordNumber) {
    // An extension record that belongs to another file (reused since) adds nothing.
    return false;
  }

  size_t listOffset = 0;
  bool haveList = false;
  size_t offset = view.U16(20);
  while (offset < recordSize) {
    const uint32_t type = view.U32(offset);
    const uint32_t length = view.U32(offset + 4);
    if (type == kTypeEnd || length == 0) break;
    const ByteView attribute = view.Sub(offset, length);
    switch (type) {
      case kTypeStandardInformation:
        TakeStandardInformation(attribute, info, !topLevel);
        break;
      case kTypeAttributeList:
        // Followed after this record's own attributes; extension records
        // never chain further, which keeps cyclic lists harmless.
        if (topLevel && !haveList) {
          haveList = true;
          listOffset = offset;
        }
        break;
      case kTypeFileName:
        TakeFileName(attribute, info);
        break;
      case kTypeData:
        TakeData(attribute, info);
        break;
      default:
        break;
    }
    offset += length;
  }

  if (haveList) {
    const ByteView attribute = view.Sub(listOffset, view.U32(listOffset + 4));
    info.hasAttributeList = true;
    info.attributeListNonResident = attribute.U8(8) != 0;
    if (!info.attributeListNonResident) {
      FollowAttributeList(context, handle, ResidentContent(attribute), info);
    } else {
      std::vector<uint8_t> listBytes;
      if (LoadNonResidentAttributeList(context, handle, attribute, info.recordNumber, listBytes))
        FollowAttributeList(context, handle, ByteView(listBytes.data(), listBytes.size()), info);
    }
  }
  if (topLevel) {
    OrderDataPieces(info);
    // $FILE_NAME sizes are updated lazily and often stale; the data
    // attribute's own size is the content's.
    // A named stream has no $FILE_NAME size of its own.
    info.size = info.hasDataSize ? info.dataSize : info.dataStream.empty() ? info.fileNameSize : 0;
  }
  return true;
}

bool ReadMftRecordInfo(MountContext& context, DeviceHandle& handle, uint64_t offset, uint64_t expectedNumber,
                       MftRecordInfo& info, MftReadAhead* ahead) {
  info.Clear();
  if (context.partition == nullptr) return false;
  const uint32_t recordSize = context.partition->recordSize;
  if (recordSize < kMinMftRecordSize || recordSize > kMaxMftRecordSize) return false;
  std::vector<uint8_t> buffer(recordSize, 0);
  if (ahead != nullptr) {
    if (!ahead->Read(context, handle, offset, recordSize, buffer.data())) return false;
  } else if (ReadDeviceLogged(handle, context.logWindow, buffer.data(), recordSize, offset) == 0) {
    return false;
  }
  return ParseMftRecord(context, handle, buffer.data(), recordSize, info, expectedNumber, MftParseMode::TopLevel);
}

}  // namespace tessaly

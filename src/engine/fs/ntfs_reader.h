// The NTFS reader: mounts a partition from raw MFT records into the
// record-keyed tree, and parses single MFT records for saving, the hex view
// and free-space extraction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/fs/file_tree.h"

namespace tessaly {

// Top-level parses fill the header fields and check the record number;
// extension parses (records named by an attribute list) only add attributes.
enum class MftParseMode { TopLevel, Extension };

// One piece of the unnamed $DATA attribute: its first VCN and its runs as a
// slice of MftRecordInfo::runs. Pieces are joined in VCN order.
struct MftDataPiece {
  uint64_t firstVcn = 0;
  uint32_t firstRun = 0;
  uint32_t runCount = 0;
};

// A named $DATA stream of a record (an alternate data stream) and its size,
// from its resident content or its first non-resident piece.
struct MftNamedStream {
  std::u16string name;
  uint64_t size = 0;
};

// What parsing one MFT record yields.
struct MftRecordInfo {
  // Set by the caller, kept by Clear: the named $DATA stream whose runs,
  // resident bytes and sizes are taken as the data; empty for the unnamed
  // $DATA, the file's own content.
  std::u16string dataStream;

  uint32_t recordNumber = 0;
  uint8_t kind = NodeEmpty;
  uint16_t headerFlags = 0;
  uint64_t baseReference = 0;  // non-zero in extension records: the base record's reference (with sequence)
  std::vector<Extent> runs;    // unnamed $DATA, all pieces joined in file order
  uint64_t createTime = 0;
  uint64_t modifyTime = 0;
  uint64_t accessTime = 0;
  uint64_t parentReference = 0;  // low 32 bits: parent record number
  bool hasFileName = false;
  uint64_t size = 0;
  uint8_t nameLength = 0;
  uint8_t nameSpace = 0;  // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
  std::u16string name;
  uint8_t nonResident = 0;           // of the unnamed $DATA
  std::vector<uint8_t> residentData;  // content of a resident unnamed $DATA
  // The unnamed $DATA's own description of the content, from its resident
  // form or its first (VCN 0) non-resident piece: `size` is its real size
  // when there is one, the $FILE_NAME size only when there is none.
  bool hasDataSize = false;
  uint64_t dataSize = 0;
  uint64_t fileNameSize = 0;     // largest real size of the $FILE_NAMEs taken
  uint64_t initializedSize = 0;  // bytes past it read as zeros (non-resident only)
  uint16_t dataFlags = 0;        // attribute flags: 0x0001 compressed
  uint8_t compressionShift = 0;  // compression unit = 2^shift clusters
  // Attribute list: whether the record has one, and the extension records
  // read for it (each once per parse).
  bool hasAttributeList = false;
  bool attributeListNonResident = false;
  std::vector<uint32_t> extensionRecords;
  std::vector<MftDataPiece> dataPieces;
  // Every named $DATA stream of the record and its extension records, once
  // each, in the order met.
  std::vector<MftNamedStream> namedStreams;

  // Empties every field but dataStream; keeps the buffers' capacity for reuse.
  void Clear();
  uint32_t ParentRecord() const { return static_cast<uint32_t>(parentReference); }
  // Non-resident data stored in LZNT1 compression units.
  bool IsCompressed() const { return nonResident != 0 && (dataFlags & 0x0001) != 0 && compressionShift != 0; }
};

constexpr uint32_t kMinMftRecordSize = 1024;
constexpr uint32_t kMaxMftRecordSize = 65536;

// Kind of a record from its header flags (u16 at offset 22).
uint8_t MftKindFromFlags(uint16_t flags);

// Checks and undoes the update-sequence protection of every 512-byte stride
// of the record, in place. False (buffer untouched) when a stride's last
// word does not carry the update sequence number.
bool ApplyMftFixups(uint8_t* record, uint32_t recordSize);

// Parses one MFT record in place (the fix-ups change the bytes). Extension
// records named by an attribute list are read through context.mftExtents
// with `handle`. Top-level mode resets `info` first.
bool ParseMftRecord(MountContext& context, DeviceHandle& handle, uint8_t* record, uint32_t recordSize,
                    MftRecordInfo& info, uint64_t expectedNumber, MftParseMode mode);

class MftReadAhead;

// Reads the record of the partition's record size at absolute `offset` and
// parses it top-level; a failed read is logged and yields false. With
// `ahead`, the record comes through that read-ahead.
bool ReadMftRecordInfo(MountContext& context, DeviceHandle& handle, uint64_t offset, uint64_t expectedNumber,
                       MftRecordInfo& info, MftReadAhead* ahead = nullptr);

// Mounts context.partition of context.device into context.recordTree.
// Keeps the MFT extents after the mount so that later parses for saving can
// follow attribute lists; the next mount resets them.
MountStatus MountNtfs(MountContext& context);

}  // namespace tessaly

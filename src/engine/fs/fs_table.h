// The file-system table: one row per file system the engine recognises, with
// what the rest of the engine and the front ends need to know of it. Every
// decision that depends on the kind of a volume asks its row; nothing outside
// this folder compares a file-system name.
//
// This header is the bottom of the fs layer: the device layer includes it (to
// recognise and label volumes), so it names only device-level types.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/device/partition_info.h"
#include "engine/util/bytes.h"

namespace tessaly {

struct DeviceHandle;
struct MountContext;
enum class MountStatus;

// The tree a mount fills: cluster-keyed (FAT and exFAT), record-keyed (NTFS),
// or the tree of carved files.
enum class TreeForm : uint8_t { None, Cluster, Record, Carved };

// The times a node of the tree carries: packed DOS dates (creation and
// modification), FILETIMEs (creation, modification, access), or none.
enum class TimeKind : uint8_t { None, DosDates, FileTimes };

// Where a node's bytes are found when it is read or saved.
enum class DataLayout : uint8_t { None, FatChain, ExfatChain, NtfsRecord, ExtInode, CarvedRange };

// The allocation map free-space extraction reads.
enum class FreeSpaceMap : uint8_t { None, NtfsBitmap, Fat32Table, Fat16Table, Fat12Table, ExfatBitmap, ExtBitmaps };

// What the metadata rows of the properties list show.
enum class MetadataRows : uint8_t { Plain, MftRecords, FatTables, ExtInodes, HfsVolume };

// Row identities, in table order. The order of the recognisers matters where
// signatures could overlap (NTFS before the FAT tests, HFS before VxFS).
enum class FileSystemId : uint8_t {
  Ntfs,
  Fat32,
  Fat16,
  Fat12,
  Exfat,
  Vmfs,
  Hfs,
  ReiserFs,
  Ext,
  Xfs,
  Vxfs,
  Jfs,
  Carved
};

struct FileSystemRow {
  FileSystemId id;
  // The texts a PartitionInfo's fsName holds for this file system (compared
  // case-sensitively); the first is the one the engine writes.
  std::array<std::string_view, 4> names;
  // Signature test of file-system detection over the volume's first sectors
  // (see fs_recognisers.h); null for a tree no volume carries.
  bool (*recognise)(ByteView, PartitionInfo&) = nullptr;
  // The volume label, read from the device; null when there is none to read.
  std::string (*label)(DeviceHandle&, uint64_t startOffset) = nullptr;
  // The recogniser already sets the label from the probe: detection does not read it again.
  bool labelInProbe = false;
  // Fills context's tree; null when no reader exists.
  MountStatus (*mount)(MountContext&) = nullptr;
  TreeForm tree = TreeForm::None;
  TimeKind times = TimeKind::None;
  DataLayout data = DataLayout::None;
  FreeSpaceMap freeSpace = FreeSpaceMap::None;
  MetadataRows metadata = MetadataRows::Plain;
  // FAT32, FAT16 and FAT12 offer to follow deleted directories in detail before a mount.
  bool loopOption = false;
  // Bytes a volume keeps past its recorded size (NTFS's backup boot sector).
  uint32_t bytesPastEnd = 0;
  // The deep-scan option bit that looks for this file system (0: none).
  uint8_t scanBit = 0;
};

// Every row, in table order.
std::span<const FileSystemRow> FileSystemRows();
const FileSystemRow& FileSystemRowOf(FileSystemId id);
// The row whose names include `fsName`; null for a name of no row ("Unknown").
const FileSystemRow* FileSystemNamed(std::string_view fsName);
inline const FileSystemRow* FileSystemOf(const PartitionInfo& partition) {
  return FileSystemNamed(partition.fsName);
}
// The fsName the engine writes for a file system.
std::string FileSystemName(FileSystemId id);
bool IsFileSystem(const PartitionInfo& partition, FileSystemId id);

// The file-system boxes of the deep-scan dialog, by option bit.
struct ScanChoice {
  std::string_view text;  // the box's text
  uint8_t bit;
  bool offered;  // a row with this bit is looked for by the scanner
};
std::span<const ScanChoice> ScanChoices();

}  // namespace tessaly

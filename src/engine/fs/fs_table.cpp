/*
 * Builds a fixed table with one row per file-system id and answers lookups by id or by name from
 * it. The rows are made once, on first use, and are read-only afterwards, so the pointers and
 * spans handed out stay valid for the life of the program. A row starts from the defaults in its
 * declaration and sets only what its file system supports, so a field left alone means "not
 * available". The deep-scan choices are derived from the same rows.
 */
#include "engine/fs/fs_table.h"

#include "engine/device/fs_recognisers.h"
#include "engine/device/volume_labels.h"
#include "engine/fs/carved_tree_build.h"
#include "engine/fs/exfat_reader.h"
#include "engine/fs/ext/ext_reader.h"
#include "engine/fs/fat_reader.h"
#include "engine/fs/ntfs_reader.h"

namespace tessaly {

namespace {

// Option bits of the deep scan (the scan dialog's boxes, in order).
constexpr uint8_t kScanNtfsBit = 0x01;
constexpr uint8_t kScanFatBit = 0x02;
constexpr uint8_t kScanExtBit = 0x04;
constexpr uint8_t kScanHfsBit = 0x08;

// What FAT32, FAT16 and FAT12 share: the cluster tree, DOS dates, cluster
// chains, the FAT rows of the properties, the loop option and the FAT box.
void SetFatFacts(FileSystemRow& r) {
  r.tree = TreeForm::Cluster;
  r.times = TimeKind::DosDates;
  r.data = DataLayout::FatChain;
  r.metadata = MetadataRows::FatTables;
  r.loopOption = true;
  r.scanBit = kScanFatBit;
}

FileSystemRow MakeRow(FileSystemId id) {
  // The empty list leaves all four name slots as empty views, and every other field takes its
  // default; a case below only has to add to that.
  FileSystemRow r{id, {}};
  switch (id) {
    case FileSystemId::Ntfs:
      r.names = {"NTFS"};
      r.recognise = RecogniseNtfs;
      r.label = NtfsVolumeLabel;
      r.mount = MountNtfs;
      r.tree = TreeForm::Record;
      r.times = TimeKind::FileTimes;
      r.data = DataLayout::NtfsRecord;
      r.freeSpace = FreeSpaceMap::NtfsBitmap;
      r.metadata = MetadataRows::MftRecords;
      r.bytesPastEnd = 512;
      r.scanBit = kScanNtfsBit;
      break;
    case FileSystemId::Fat32:
      r.names = {"FAT32"};
      r.recognise = RecogniseFat32;
      r.label = Fat32VolumeLabel;
      r.mount = MountFat32;
      r.freeSpace = FreeSpaceMap::Fat32Table;
      // The shared facts leave the free-space map alone, because FAT32, FAT16 and FAT12 each have
      // their own.
      SetFatFacts(r);
      break;
    case FileSystemId::Fat16:
      r.names = {"FAT16"};
      r.recognise = RecogniseFat16;
      r.label = Fat16VolumeLabel;
      r.mount = MountFat16;
      r.freeSpace = FreeSpaceMap::Fat16Table;
      SetFatFacts(r);
      break;
    case FileSystemId::Fat12:
      // Read by the FAT16 reader, whose table code knows the 12-bit entries.
      r.names = {"FAT12"};
      r.recognise = RecogniseFat12;
      r.label = Fat16VolumeLabel;
      r.mount = MountFat16;
      r.freeSpace = FreeSpaceMap::Fat12Table;
      SetFatFacts(r);
      break;
    case FileSystemId::Exfat:
      r.names = {"EXFAT"};
      r.recognise = RecogniseExfat;
      r.label = ExfatVolumeLabel;
      r.mount = MountExfat;
      r.tree = TreeForm::Cluster;
      r.times = TimeKind::DosDates;
      r.data = DataLayout::ExfatChain;
      r.freeSpace = FreeSpaceMap::ExfatBitmap;
      r.metadata = MetadataRows::FatTables;
      // Shares the FAT box, so one option bit stands for four rows. The loop option stays false
      // here.
      r.scanBit = kScanFatBit;
      break;
    case FileSystemId::Vmfs:
      r.names = {"VMFS"};
      // With no mount function this row can be recognised and named, but the mount code treats it
      // as having no reader.
      r.recognise = RecogniseVmfs;
      break;
    case FileSystemId::Hfs:
      // These four spellings fill the names array; a fifth needs a larger array in the row type.
      r.names = {"HFS", "HFS+", "HFSX", "HFSD"};
      r.recognise = RecogniseHfsFamily;
      r.metadata = MetadataRows::HfsVolume;
      break;
    case FileSystemId::ReiserFs:
      r.names = {"ReiserFs"};
      r.recognise = RecogniseReiserFs;
      break;
    case FileSystemId::Ext:
      r.names = {"Ext2", "Ext3", "Ext4"};
      r.recognise = RecogniseExt;
      r.label = ExtVolumeLabel;
      r.mount = MountExt;
      r.tree = TreeForm::Record;
      r.times = TimeKind::FileTimes;
      r.data = DataLayout::ExtInode;
      r.freeSpace = FreeSpaceMap::ExtBitmaps;
      r.labelInProbe = true;
      r.metadata = MetadataRows::ExtInodes;
      break;
    case FileSystemId::Xfs:
      r.names = {"Xfs"};
      r.recognise = RecogniseXfs;
      break;
    case FileSystemId::Vxfs:
      r.names = {"VXFS"};
      r.recognise = RecogniseVxfs;
      break;
    case FileSystemId::Jfs:
      r.names = {"JFS"};
      r.recognise = RecogniseJfs;
      break;
    case FileSystemId::Carved:
      // The carver's hits as a pseudo-partition: no volume carries it.
      r.names = {"FILETYPE"};
      // The recogniser stays null, so code that walks the rows to detect a volume must test the
      // pointer before calling it.
      r.mount = BuildCarvedTree;
      r.tree = TreeForm::Carved;
      r.data = DataLayout::CarvedRange;
      break;
  }
  return r;
}

// Carved has to stay the last id: its value 12 gives 13 rows, and an id added after it would fall
// outside the table.
constexpr size_t kRowCount = static_cast<size_t>(FileSystemId::Carved) + 1;

const std::array<FileSystemRow, kRowCount>& Rows() {
  static const std::array<FileSystemRow, kRowCount> rows = [] {
    std::array<FileSystemRow, kRowCount> all{};
    // Each row sits at the index equal to its id, which is what lets a lookup by id be a plain
    // array access.
    for (size_t i = 0; i < kRowCount; ++i) all[i] = MakeRow(static_cast<FileSystemId>(i));
    return all;
  }();
  return rows;
}

}  // namespace

std::span<const FileSystemRow> FileSystemRows() { return Rows(); }

const FileSystemRow& FileSystemRowOf(FileSystemId id) { return Rows()[static_cast<size_t>(id)]; }

const FileSystemRow* FileSystemNamed(std::string_view fsName) {
  // Unused name slots are empty, so without this test an empty name would match the second slot of
  // the NTFS row.
  if (fsName.empty()) return nullptr;
  for (const FileSystemRow& row : Rows())
    for (std::string_view name : row.names)
      if (name == fsName) return &row;
  return nullptr;
}

// Gives the first spelling only: a volume named "HFSX" finds the Hfs row, but that row's id gives
// back "HFS".
std::string FileSystemName(FileSystemId id) { return std::string(FileSystemRowOf(id).names[0]); }

bool IsFileSystem(const PartitionInfo& partition, FileSystemId id) {
  const FileSystemRow* row = FileSystemOf(partition);
  return row != nullptr && row->id == id;
}

std::span<const ScanChoice> ScanChoices() {
  static const std::array<ScanChoice, 4> choices = [] {
    std::array<ScanChoice, 4> all = {{{"NTFS", kScanNtfsBit, false},
                                      {"FAT/EXFAT", kScanFatBit, false},
                                      {"EXT2/EXT3/EXT4", kScanExtBit, false},
                                      {"HFS", kScanHfsBit, false}}};
    // A box counts as offered once some row carries its bit. The Ext and Hfs rows set none, so
    // their two boxes stay false, while NTFS and FAT/EXFAT become true.
    for (ScanChoice& choice : all)
      for (const FileSystemRow& row : Rows())
        if (row.scanBit == choice.bit) choice.offered = true;
    return all;
  }();
  return choices;
}

}  // namespace tessaly

// What a deep scan found on a device: the records the device owns, kept in
// ordered containers keyed by absolute byte offset.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

namespace tessaly {

// Boot sector kinds of BootSectorHit::kind.
enum BootSectorKind : uint8_t {
  BootNtfs = 0x10,
  BootFat32 = 0x20,
  BootFat16 = 0x30,
  BootExfat = 0x40,
  BootFat12 = 0x50,
};

// Same shape for every kind so one record format serves all of them.
// Sizes in bytes; g and h are relative to the boot sector's partition start.
struct BootSectorHit {
  uint8_t kind = 0;
  uint32_t a = 0, b = 0, c = 0, d = 0, e = 0;
  uint64_t f = 0, g = 0, h = 0;
};

// A stretch of consecutive MFT records found back to back.
struct MftRun {
  uint32_t firstRecord = 0;  // 0xFFFFFFFF when the records carry no number
  uint32_t recordSize = 0;
  uint64_t length = 0;       // bytes, a multiple of recordSize
  uint32_t clusterSize = 0;  // 0 when no directory record yielded one
  uint64_t maxClusterEnd = 0;
};

struct DirRecordHit {
  uint64_t runStart = 0;  // key of the MftRun holding the record
  uint64_t firstLcn = 0;  // cluster where the directory's index allocation begins
};

// FatTable12: a table start that only FAT12's packed entries explain (one
// whose first bytes also read as a FAT16 start is recorded as that).
enum FatTableKind : uint8_t { FatTable32 = 1, FatTable16 = 2, FatTableExfat = 3, FatTable12 = 4 };

struct FatDirRun {
  uint32_t cluster = 0;        // the directory's own first cluster (from ".")
  uint32_t parentCluster = 0;  // from ".."
  uint32_t length = 0;         // bytes
};

// The three values of a device's scanRange.
struct ScanRange {
  int64_t scanStart = 0;
  int64_t scannedBytes = 0;
  int64_t scanLength = 0;
};

struct ScanResult {
  std::map<uint64_t, BootSectorHit> bootSectors;
  std::map<uint64_t, MftRun> mftRuns;
  std::map<uint64_t, uint32_t> indexBlocks;
  std::multimap<uint32_t, DirRecordHit> dirRecords;
  std::map<std::pair<uint64_t, uint8_t>, uint32_t> fatTables;
  std::map<uint64_t, uint32_t> exfatDirRuns;
  std::map<uint64_t, FatDirRun> fatDotDirs;
  std::map<uint64_t, FatDirRun> fatDirRuns;

  void Clear() {
    bootSectors.clear();
    mftRuns.clear();
    indexBlocks.clear();
    dirRecords.clear();
    fatTables.clear();
    exfatDirRuns.clear();
    fatDotDirs.clear();
    fatDirRuns.clear();
  }
};

}  // namespace tessaly

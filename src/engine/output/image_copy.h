// Image copies: a byte range of a device or file copied into a file or onto
// another disk in 2 MiB chunks. Good areas are read first; a chunk that
// cannot be read is trimmed and scraped sector by sector afterwards, so that
// only the unreadable sectors stand as zeros; those are logged and listed in
// a bad-sector map beside the target, which a later run reads to try only
// those sectors again. A mapfile (ddrescue's format) keeps the state of a
// copy so that a stopped one resumes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/output/bad_sector_map.h"
#include "engine/output/rescue_passes.h"
#include "engine/task/task_state.h"

namespace tessaly {

enum BackupTargetMode : uint8_t { BackupOpenExisting = 0, BackupCreateNew = 1 };

struct BackupRequest {
  uint64_t sourceStart = 0;
  uint64_t targetStart = 0;
  uint64_t size = 0;
  std::string sourcePath;  // a plain file when sourceDevice is null
  std::string targetPath;
  uint8_t targetMode = BackupCreateNew;  // 0 an existing file or disk, 1 a new file (replacing an old one)
  DeviceInfo* sourceDevice = nullptr;
  // Where the bad-sector map goes; empty: the target's path + ".badsectors".
  std::string badSectorMapPath;
  // Bytes of the range read or found unreadable so far, for a progress
  // display (may be null).
  std::atomic<uint64_t>* bytesWritten = nullptr;
  // The copy's state in GNU ddrescue's mapfile format, kept up to date while
  // it runs; when the file exists the copy resumes from it (empty: none).
  std::string mapfilePath;
  std::string commandLine;  // named in the mapfile's comments
  int retries = 0;          // passes over the bad sectors after scraping
  uint32_t readTimeoutMs = 0;  // a read taking longer fails (0: no limit)
  RescueProgress* progress = nullptr;  // may be null
};

struct BackupResult {
  bool cancelled = false;
  uint64_t bytesWritten = 0;
  std::vector<BadRange> badRanges;  // merged, in order
  std::string badSectorMapPath;      // the map written, empty when none
  bool resumed = false;              // the mapfile existed and the copy went on from it
};

// The copy (request checks, opening, chunks, log lines of failures, the
// map). False when the source or target cannot be opened, the target is
// refused (the source itself, an overlapping range of the same file, a file
// on the source disk), or a write fails; all logged.
bool CopyBackupRange(const BackupRequest& request, MessageSink* reportWindow, BackupResult* result = nullptr);

// The copy from a source that is already open (`sourceName` names it in log
// lines); the target is opened here. Used by CopyBackupRange.
bool CopyBackupRangeFrom(DeviceHandle& source, const std::string& sourceName, const BackupRequest& request,
                         MessageSink* reportWindow, BackupResult* result);

// The backup task of a worker: the start line, the copy, "Create backup is
// canceled" or "Create backup completed", then the close request.
bool RunBackupTask(const BackupRequest& request, MessageSink* logWindow, MessageSink* progressWindow,
                   BackupResult* result = nullptr);

// Reads the map's ranges again sector by sector from the request's source
// and writes each sector that reads now into the existing target at its
// place; the map is rewritten with what still fails, or removed when
// nothing does. The request's ranges come from the map.
bool RetryBadSectors(const BackupRequest& request, const std::string& mapPath, MessageSink* reportWindow,
                     BackupResult* result = nullptr);

}  // namespace tessaly

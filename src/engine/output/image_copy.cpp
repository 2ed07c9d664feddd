// Copying a byte range of a device or file into a file or onto a disk.
#include "engine/output/image_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/device/device_log.h"
#include "engine/output/output_target.h"
#include "engine/output/rescue_map.h"
#include "engine/util/bytes.h"
#include "platform/platform_output.h"

namespace tessaly {
namespace {

// Upper bound of one write of zeros, 2,097,152 bytes, so that a long failed area needs no buffer
// of its own length.
constexpr uint64_t kChunk = uint64_t{1} << 21;
constexpr const char* kSource = "Create Backup";

// Formats into a fixed buffer: at most 1023 characters are kept and a longer text is cut without
// an error. The attribute makes the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Falls back to 512 when there is no device or its sector size is not plausible. The test for a
// positive value comes before the casts, so a zero or negative size is not turned into a large
// unsigned one.
uint32_t SectorSizeOf(const DeviceInfo* device) {
  if (device && device->sectorSize > 0 && IsSaneSectorSize(static_cast<uint64_t>(device->sectorSize)))
    return static_cast<uint32_t>(device->sectorSize);
  return 512;
}

// The files or disks a copy reads: those of its device (every present RAID
// member, every file of a container), and for a plain file, which is copied
// byte for byte, the other files of the container it may be (its segments,
// extents, parents), protected all the same.
std::vector<std::string> CopySourcePaths(const DeviceInfo* device, const BackupRequest& request) {
  std::vector<std::string> sources = device ? SourcePaths(*device) : std::vector<std::string>{request.sourcePath};
  // The request's pointer is tested rather than `device`, because OpenSource describes a plain
  // file with a DeviceInfo too, and `device` is then not null.
  if (request.sourceDevice == nullptr)
    for (const std::string& path : ImageFileSources(request.sourcePath))
      if (std::find(sources.begin(), sources.end(), path) == sources.end()) sources.push_back(path);
  return sources;
}

// Merges only with the last range, so callers have to add in ascending order. With {4096, 512} in
// the list, adding 512 bytes at 4608 gives {4096, 1024}, while adding at 5632 starts a new range.
void AddBad(std::vector<BadRange>& ranges, uint64_t offset, uint64_t length) {
  if (!ranges.empty() && ranges.back().offset + ranges.back().length == offset)
    ranges.back().length += length;
  else
    ranges.push_back({offset, length});
}

void LogBadRanges(MessageSink* log, const std::vector<BadRange>& ranges, size_t from) {
  for (size_t i = from; i < ranges.size(); ++i)
    Log(log, kSource,
        Format("Create backup: unreadable sectors at %" PRIu64 ", %" PRIu64 " bytes, written as zeros",
               ranges[i].offset, ranges[i].length),
        LogWarning);
}

// Returns true when the copy must not go on, and logs the reason. It has to run before OpenTarget,
// because creating the target empties a file that is already there.
bool RefusedPlace(const DeviceInfo* device, const BackupRequest& request, MessageSink* log) {
  const std::vector<std::string> sources = CopySourcePaths(device, request);
  const CopyTargetPlace place = CheckCopyTarget(sources, request.sourceStart, request.targetPath, request.targetStart,
                                                request.size, request.targetMode == BackupCreateNew);
  const char* why = nullptr;
  switch (place) {
    case CopyTargetPlace::Fine: return false;
    case CopyTargetPlace::SourceItself: why = "it is the source being read"; break;
    case CopyTargetPlace::OverlapsSource: why = "the range written overlaps the range read from the same file"; break;
    case CopyTargetPlace::OnSourceDevice: why = "it lies on the device being read"; break;
  }
  Log(log, "error", "Create backup: cannot write " + request.targetPath + ": " + why, LogError);
  return true;
}

int OpenTarget(const BackupRequest& request, MessageSink* log) {
  int handle = -1;
  if (request.targetMode == BackupOpenExisting)
    handle = platform::OpenExistingForWrite(request.targetPath);
  else if (request.targetMode == BackupCreateNew)
    handle = platform::CreateOrTruncateFile(request.targetPath);
  else
    return -1;
  if (handle < 0) LogOpenFailure(log, "error", request.targetPath, LogError);
  return handle;
}

std::string MapPathOf(const BackupRequest& request) {
  return request.badSectorMapPath.empty() ? request.targetPath + ".badsectors" : request.badSectorMapPath;
}

// Opens the source of a request: its device, or a plain file read as an image.
bool OpenSource(const BackupRequest& request, DeviceInfo& fileDevice, DeviceHandle& h, std::string* name,
                MessageSink* log) {
  // The handle keeps a pointer to the device, so for a plain file the caller's `fileDevice` must
  // live as long as the handle is used.
  DeviceInfo* device = request.sourceDevice;
  if (device == nullptr) {
    fileDevice.kind = ImageFile;
    fileDevice.path = request.sourcePath;
    fileDevice.displayName = request.sourcePath;
    fileDevice.sectorSize = 512;
    device = &fileDevice;
  }
  *name = DeviceLogName(device);
  h = DeviceHandle{device};
  if (OpenDevice(h, AccessRead)) {
    RememberReadFailures(h, false);  // a retry asks for failed sectors again on purpose
    return true;
  }
  LogOpenFailure(log, "error", *name, LogError);
  return false;
}

// The map a copy starts from: a new one over the whole source, or the
// request's mapfile when it exists (refused when it does not fit the source).
bool StartingMap(const BackupRequest& request, uint64_t sourceSize, RescueMap* map, bool* resumed, MessageSink* log) {
  *map = RescueMap(sourceSize);
  *resumed = false;
  // A mapfile that is named but does not exist yet is a first run: the new map stands and the copy
  // does not count as resumed.
  if (request.mapfilePath.empty() || !platform::PathExists(request.mapfilePath)) return true;
  std::string why;
  if (!ReadRescueMapFile(request.mapfilePath, map, &why)) {
    Log(log, "error", "Create backup: cannot read the mapfile " + request.mapfilePath + ": " + why, LogError);
    return false;
  }
  // The sizes have to be equal, so a mapfile of a source of 1,000,000 bytes is refused for one of
  // 1,000,512. The caller opens the target only after this check, so a refusal leaves the image
  // untouched.
  if (map->Extent() != sourceSize) {
    Log(log, "error",
        Format("Create backup: the mapfile %s is for a source of %" PRIu64 " bytes, this one has %" PRIu64,
               request.mapfilePath.c_str(), map->Extent(), sourceSize),
        LogError);
    return false;
  }
  *resumed = true;
  return true;
}

// Zeros over the failed areas, so that a target (an old file, a disk) holds
// no stale bytes where the source could not be read.
bool WriteZeros(int target, const std::vector<BadRange>& runs, const BackupRequest& request, std::string* why) {
  std::vector<uint8_t> zeros;
  for (const BadRange& r : runs) {
    // A failed run of 5 MiB goes out as writes of 2, 2 and 1 MiB.
    for (uint64_t at = 0; at < r.length;) {
      const uint64_t n = std::min(kChunk, r.length - at);
      // The buffer only grows and is shared by all runs; it holds nothing but zeros, so a shorter
      // piece can use the front of it.
      if (zeros.size() < n) zeros.assign(static_cast<size_t>(n), 0);
      // Ranges are in source positions and are moved to the target here: with sourceStart 1048576
      // and targetStart 0, a bad area at 1050624 is zeroed at 2048.
      if (!platform::PositionedWrite(target, zeros.data(), n, request.targetStart + (r.offset + at - request.sourceStart),
                                     why))
        return false;
      at += n;
    }
  }
  return true;
}

}  // namespace

bool CopyBackupRangeFrom(DeviceHandle& source, const std::string& sourceName, const BackupRequest& request,
                         MessageSink* log, BackupResult* out) {
  BackupResult local;
  // Callers that want no result pass null; the local one lets the rest of the function write
  // without checking.
  BackupResult& result = out ? *out : local;
  result = BackupResult{};
  if (RefusedPlace(source.device, request, log)) return false;
  RememberReadFailures(source, false);  // the copy's passes ask for failed areas again on purpose
  uint64_t sourceSize = 0;
  // When the size is unknown or smaller than the requested range, the end of the range is used
  // instead, so that the map covers everything the copy asks for. StartingMap compares this same
  // value with the mapfile's extent.
  if (!DeviceSize(source, &sourceSize) || sourceSize < request.sourceStart + request.size)
    sourceSize = request.sourceStart + request.size;
  RescueMap map;
  if (!StartingMap(request, sourceSize, &map, &result.resumed, log)) return false;
  BackupRequest targetRequest = request;
  // A resumed copy goes on in the image it made; replacing it would throw
  // away everything the mapfile says was read.
  if (result.resumed && request.targetMode == BackupCreateNew && platform::PathExists(request.targetPath))
    targetRequest.targetMode = BackupOpenExisting;
  const int target = OpenTarget(targetRequest, log);
  if (target < 0) return false;
  // Not being able to time reads is only worth a warning; the copy then runs without a limit.
  if (request.readTimeoutMs > 0 && !SetDeviceReadTimeout(source, request.readTimeoutMs))
    Log(log, kSource, "Create backup: this source's reads cannot be timed; the read timeout is not used", LogWarning);

  const uint32_t sectorSize = SectorSizeOf(source.device);
  // The mapfile may be written many times during a copy. A failure is logged the first time only
  // and does not stop the copy or change its result.
  bool mapWriteFailed = false;
  auto writeMap = [&](const RescueMap& m) {
    std::string why;
    if (WriteRescueMapFile(request.mapfilePath, m, request.commandLine, m.currentStatus == RescueFinished, &why))
      return;
    if (!mapWriteFailed)
      Log(log, "error", "Create backup: cannot write the mapfile " + request.mapfilePath + ": " + why, LogError);
    mapWriteFailed = true;
  };
  RescueSettings settings;
  settings.start = request.sourceStart;
  settings.size = request.size;
  settings.targetStart = request.targetStart;
  settings.sectorSize = sectorSize;
  settings.retries = request.retries;
  settings.progress = request.progress;
  settings.bytesDone = request.bytesWritten;
  // Without a mapfile path the callback stays unset, since writeMap would have no file to write
  // to.
  if (!request.mapfilePath.empty()) settings.mapChanged = writeMap;
  std::string why;
  // The passes record the state of each area in `map`, and everything reported below is worked out
  // from it. Unreadable sectors do not make this false; a failed write does.
  bool ok = RunRescuePasses(source, sourceName, target, settings, map, log, &result.cancelled, &why);
  if (!ok)
    Log(log, "error", "Create backup: write failed: " + request.targetPath + ": " + why, LogError);
  result.badRanges = FailedRuns(map, request.sourceStart, request.size);
  // Zeros are written after the passes, when it is settled which areas still fail, and are skipped
  // when the target has already refused a write.
  if (ok && !WriteZeros(target, result.badRanges, request, &why)) {
    Log(log, "error", "Create backup: write failed: " + request.targetPath + ": " + why, LogError);
    ok = false;
  }
  uint64_t failed = 0;
  for (const BadRange& r : result.badRanges) failed += r.length;
  // Areas given zeros count as written. If 1,024 bytes of a 1,048,576-byte range failed and the
  // rest was read, this is 1,047,552 + 1,024, the whole range; areas a cancelled copy did not
  // reach are in neither sum.
  result.bytesWritten = map.BytesWith(RescueFinished, request.sourceStart, request.size) + failed;
  if (request.bytesWritten) request.bytesWritten->store(result.bytesWritten);
  // Closing can report a write error that earlier writes did not, so its failure fails the copy as
  // well.
  if (!platform::CloseOutput(target, &why)) {
    Log(log, "error", "Create backup: cannot store " + request.targetPath + ": " + why, LogError);
    ok = false;
  }
  LogBadRanges(log, result.badRanges, 0);
  if (!result.badRanges.empty()) {
    // Keeps both start positions and the sector size with the ranges, because RetryBadSectors
    // takes its geometry from this map and not from its request.
    BadSectorMap badMap{request.sourceStart, request.targetStart, request.size, sectorSize, result.badRanges};
    const std::string mapPath = MapPathOf(request);
    // A map that cannot be written is logged and leaves badSectorMapPath empty, but the copy's own
    // result stands.
    if (WriteBadSectorMap(mapPath, badMap, &why)) {
      result.badSectorMapPath = mapPath;
      Log(log, kSource, "Create backup: unreadable sectors listed in " + mapPath, LogWarning);
    } else {
      Log(log, "error", "Create backup: cannot write the bad-sector map " + mapPath + ": " + why, LogError);
    }
  }
  return ok;
}

bool CopyBackupRange(const BackupRequest& request, MessageSink* log, BackupResult* result) {
  // Declared in this scope because the handle may point to it until CloseDevice below.
  DeviceInfo fileDevice;
  DeviceHandle source;
  std::string name;
  if (!OpenSource(request, fileDevice, source, &name, log)) return false;
  const bool ok = CopyBackupRangeFrom(source, name, request, log, result);
  CloseDevice(source);
  return ok;
}

bool RunBackupTask(const BackupRequest& request, MessageSink* logWindow, MessageSink* progressWindow,
                   BackupResult* result) {
  Log(logWindow, kSource,
      Format("Create backup: source:%s start position: %" PRIu64 " size: %" PRIu64
             ",destination: %s start position: %" PRIu64 ",please wait...",
             request.sourcePath.c_str(), request.sourceStart, request.size, request.targetPath.c_str(),
             request.targetStart),
      LogNormal);
  BackupResult local;
  BackupResult& r = result ? *result : local;
  // Progress messages go to the progress window, log lines to the log.
  struct Split final : MessageSink {
    MessageSink* log;
    MessageSink* progress;
    intptr_t Send(uint32_t message, uintptr_t w, uintptr_t l) override {
      // The copy knows a single sink, so the message number decides: WM_TASK_LOG goes to the log
      // and everything else to the progress window.
      return SendTo(message == WM_TASK_LOG ? log : progress, message, w, l);
    }
  } split;
  split.log = logWindow;
  split.progress = progressWindow;
  const bool ok = CopyBackupRange(request, &split, &r);
  // Cancelling is tested first, since a cancelled copy may return either value and should not be
  // logged as completed or failed.
  if (IsCancelRequested())
    Log(logWindow, kSource, "Create backup is canceled", LogWarning);
  else if (ok)
    Log(logWindow, kSource, "Create backup completed", LogGood);
  else
    Log(logWindow, "error", "Create backup failed", LogError);
  // Sent after the closing log line, and on failure and cancelling too, so the progress window is
  // asked to close on every outcome.
  SendClose(progressWindow);
  return ok;
}

bool RetryBadSectors(const BackupRequest& request, const std::string& mapPath, MessageSink* log,
                     BackupResult* out) {
  BackupResult local;
  BackupResult& result = out ? *out : local;
  result = BackupResult{};
  BadSectorMap map;
  std::string why;
  if (!ReadBadSectorMap(mapPath, &map, &why)) {
    Log(log, "error", "Create backup: cannot read " + mapPath + ": " + why, LogError);
    return false;
  }
  // Paths and device stay as requested, while the positions come from the map. The target must be
  // opened as existing: creating it would empty the image that is to be repaired.
  BackupRequest retry = request;
  retry.sourceStart = map.sourceStart;
  retry.targetStart = map.targetStart;
  retry.size = map.size;
  retry.targetMode = BackupOpenExisting;

  DeviceInfo fileDevice;
  DeviceHandle source;
  std::string name;
  if (!OpenSource(retry, fileDevice, source, &name, log)) return false;
  if (RefusedPlace(source.device, retry, log)) return false;
  const int target = OpenTarget(retry, log);
  if (target < 0) return false;

  uint64_t sectorsTried = 0, sectorsRead = 0;
  std::vector<uint8_t> sector(map.sectorSize);
  bool ok = true;
  for (const BadRange& range : map.ranges) {
    // `ok` is part of the condition, so after a failed write the remaining ranges are passed over
    // without reading.
    for (uint64_t at = 0; at < range.length && ok; at += map.sectorSize) {
      // The last piece of a range may be shorter than a sector: a range of 1,300 bytes with
      // 512-byte sectors is tried as 512, 512 and 276.
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(map.sectorSize, range.length - at));
      const uint64_t offset = range.offset + at;
      ++sectorsTried;
      // One buffer serves all sectors; clearing it keeps bytes of the previous sector out of this
      // one.
      std::memset(sector.data(), 0, n);
      // A return of 0 counts as still unreadable. Nothing is written then, so the target keeps
      // what it holds there.
      if (ReadDevice(source, sector.data(), n, offset) == 0) {
        AddBad(result.badRanges, offset, n);
        continue;
      }
      if (!platform::PositionedWrite(target, sector.data(), n, map.targetStart + (offset - map.sourceStart), &why)) {
        Log(log, "error", "Create backup: write failed: " + request.targetPath + ": " + why, LogError);
        ok = false;
      }
      ++sectorsRead;
      result.bytesWritten += n;
    }
    // Looked at between ranges, so a long range is finished before cancelling takes effect.
    if (IsCancelRequested()) {
      result.cancelled = true;
      break;
    }
  }
  if (!platform::CloseOutput(target, &why)) ok = false;
  CloseDevice(source);
  // The map file is left as it was after a failure or cancelling. Sectors already repaired are
  // then read again by the next retry, but none that still fails is forgotten.
  if (!ok || result.cancelled) return ok;
  Log(log, kSource,
      Format("Create backup: %" PRIu64 " of %" PRIu64 " unreadable sectors read on retry", sectorsRead, sectorsTried),
      sectorsRead == sectorsTried ? LogGood : LogWarning);
  LogBadRanges(log, result.badRanges, 0);
  if (result.badRanges.empty()) {
    platform::RemoveFile(mapPath);
    return true;
  }
  // Only the ranges change; starts, size and sector size stay, so another retry finds the same
  // places in the target.
  map.ranges = result.badRanges;
  if (!WriteBadSectorMap(mapPath, map, &why)) {
    Log(log, "error", "Create backup: cannot write the bad-sector map " + mapPath + ": " + why, LogError);
    return false;
  }
  result.badSectorMapPath = mapPath;
  return true;
}

}  // namespace tessaly

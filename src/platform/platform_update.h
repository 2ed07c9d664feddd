// The operating-system side of the update check and the updater: HTTP
// downloads, the online test, and starting and stopping programs. Used by
// the desktop program's update check and by TessalyForUpdate.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tessaly::platform {

// Receives the progress of a download, on the downloading thread.
class DownloadOwner {
 public:
  virtual ~DownloadOwner() = default;
  // The number of 1 KiB blocks about to be read (a partial last block counts).
  virtual void OnDownloadRange(uint32_t blocks) = 0;
  // The index of the block about to be read.
  virtual void OnDownloadPosition(uint32_t block) = 0;
};

struct DownloadLimits {
  uint64_t maxBytes = 0;        // the body may not be longer; 0: no cap
  uint32_t stallSeconds = 30;   // no byte for this long ends the download
};

enum class DownloadResult { Done, HttpStatus, Stalled, TooLarge, Incomplete, Cancelled, TargetNotWritten, Failed };

// Fetches `url` into `targetPath` (created or truncated), writing it in
// 1 KiB blocks as they arrive. Only a status of 200 to 299 is accepted. On
// anything but Done the target file is removed. `cancel` (may be null) is
// polled between blocks and while waiting; `owner` (may be null) gets the
// block count and each block index.
DownloadResult HttpDownload(const std::string& url, const std::string& targetPath, DownloadOwner* owner,
                            const std::atomic<int>* cancel, const DownloadLimits& limits);

// True when the machine can reach `url`'s host: the host is a loopback
// address, or a default route through an interface other than loopback exists.
bool MachineIsOnline(const std::string& url);

// Starts the program at `path` without arguments, not waiting for it.
bool StartProgram(const std::string& path);

// Stops every running process whose executable lies in `folder` and whose
// file name begins with `namePrefix`: asks it to end, and kills it when it
// has not ended within a few seconds. Returns the number stopped.
int StopProgramsIn(const std::string& folder, const std::string& namePrefix);

}  // namespace tessaly::platform

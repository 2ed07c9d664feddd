// Unreadable byte ranges of chosen files, applied inside PositionedRead so
// that every reader of the engine meets them exactly as it meets a bad sector
// of a real disk. Files are known by device and inode, so any name that opens
// a file finds its ranges.
#include "platform/posix/read_faults_posix.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform_file.h"
#include "platform/read_fault_registry.h"

namespace tessaly::platform {
namespace {

FaultyFileKey KeyOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool IdentifyPath(const std::string& path, FaultyFileKey* key) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *key = KeyOf(st);
  return true;
}

}  // namespace

bool SetReadFaults(const std::string& path, const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
  return SetReadFaultsOf(path, ranges, IdentifyPath);
}

void ClearReadFaults() {
  LoadReadFaultsFromEnvironment(IdentifyPath);
  ClearReadFaultRegistry();
}

ssize_t ReadWithFaults(int fd, void* buffer, size_t length, off_t offset) {
  LoadReadFaultsFromEnvironment(IdentifyPath);
  struct stat st {};
  if (AnyReadFaults() && ::fstat(fd, &st) == 0) {
    uint64_t allowed = length;
    if (!ClipReadToFaults(KeyOf(st), static_cast<uint64_t>(offset), &allowed)) {
      errno = EIO;
      return -1;
    }
    length = static_cast<size_t>(allowed);
  }
  return ::pread(fd, buffer, length, offset);
}

}  // namespace tessaly::platform

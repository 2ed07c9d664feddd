// Unreadable byte ranges of chosen files, applied inside PositionedRead so
// that every reader of the engine meets them exactly as it meets a bad sector
// of a real disk. Files are known by volume serial number and file index, so
// any name that opens a file finds its ranges.
#include "platform/win32/read_faults_win32.h"

#include <string>
#include <vector>

#include "platform/platform_file.h"
#include "platform/read_fault_registry.h"
#include "platform/win32/win32_strings.h"

namespace tessaly::platform {
namespace {

bool IdentifyHandle(HANDLE handle, FaultyFileKey* key) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  key->volume = info.dwVolumeSerialNumber;
  key->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool IdentifyPath(const std::string& path, FaultyFileKey* key) {
  // No access asked: only the identity is read, whoever holds the file open.
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = IdentifyHandle(h, key);
  ::CloseHandle(h);
  return ok;
}

}  // namespace

bool SetReadFaults(const std::string& path, const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
  return SetReadFaultsOf(path, ranges, IdentifyPath);
}

void ClearReadFaults() {
  LoadReadFaultsFromEnvironment(IdentifyPath);
  ClearReadFaultRegistry();
}

bool ReadWithFaults(HANDLE handle, void* buffer, DWORD length, uint64_t offset, DWORD* got, DWORD* error) {
  LoadReadFaultsFromEnvironment(IdentifyPath);
  *got = 0;
  FaultyFileKey key;
  if (AnyReadFaults() && IdentifyHandle(handle, &key)) {
    uint64_t allowed = length;
    if (!ClipReadToFaults(key, offset, &allowed)) {
      *error = ERROR_CRC;
      return false;
    }
    length = static_cast<DWORD>(allowed);
  }
  // A synchronous handle reads at the OVERLAPPED offset: one positioned read.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (::ReadFile(handle, buffer, length, got, &at)) return true;
  *error = ::GetLastError();
  if (*error == ERROR_HANDLE_EOF) {  // at or beyond the end: nothing read
    *got = 0;
    return true;
  }
  return false;
}

}  // namespace tessaly::platform

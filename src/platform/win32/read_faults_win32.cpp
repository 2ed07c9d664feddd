// Unreadable byte ranges of chosen files, applied inside PositionedRead so
// that every reader of the engine meets them exactly as it meets a bad sector
// of a real disk. Files are known by volume serial number and file index, so
// any name that opens a file finds its ranges.
#include "platform/win32/read_faults_win32.h"
#include "platform/read_faults_text.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform_file.h"
#include "platform/win32/win32_strings.h"

namespace tessaly::platform {
namespace {

struct FileIdentity {
  DWORD volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FaultyFile {
  FileIdentity id;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
};

std::mutex g_mutex;
std::vector<FaultyFile> g_files;
std::atomic<bool> g_any{false};

bool IdentifyHandle(HANDLE handle, FileIdentity* id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool IdentifyPath(const std::string& path, FileIdentity* id) {
  // No access asked: only the identity is read, whoever holds the file open.
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = IdentifyHandle(h, id);
  ::CloseHandle(h);
  return ok;
}

bool SetLocked(const std::string& path, const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
  FileIdentity id;
  if (!IdentifyPath(path, &id)) return false;
  std::erase_if(g_files, [&](const FaultyFile& f) { return f.id == id; });
  if (!ranges.empty()) g_files.push_back({id, ranges});
  g_any = !g_files.empty();
  return true;
}

// TESSALY_READ_FAULTS from the environment, once.
void LoadEnvironmentOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* text = std::getenv("TESSALY_READ_FAULTS");
    if (text == nullptr) return;
    for (const ReadFaultEntry& entry : ParseReadFaults(text)) {
      std::lock_guard<std::mutex> lock(g_mutex);
      SetLocked(entry.path, entry.ranges);
    }
  });
}

}  // namespace

bool SetReadFaults(const std::string& path, const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
  LoadEnvironmentOnce();
  std::lock_guard<std::mutex> lock(g_mutex);
  return SetLocked(path, ranges);
}

void ClearReadFaults() {
  LoadEnvironmentOnce();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_files.clear();
  g_any = false;
}

bool ReadWithFaults(HANDLE handle, void* buffer, DWORD length, uint64_t offset, DWORD* got, DWORD* error) {
  LoadEnvironmentOnce();
  *got = 0;
  FileIdentity id;
  if (g_any && IdentifyHandle(handle, &id)) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const FaultyFile& f : g_files) {
      if (!(f.id == id)) continue;
      uint64_t end = offset + length;
      for (const auto& [start, size] : f.ranges) {
        if (size == 0 || start >= end || start + size <= offset) continue;
        if (start <= offset) {
          *error = ERROR_CRC;
          return false;
        }
        end = start;  // stops short at the bad range, as a disk read does
      }
      length = static_cast<DWORD>(end - offset);
    }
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

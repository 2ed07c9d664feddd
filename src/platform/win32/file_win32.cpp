// Files and raw disks opened for reading through the Win32 API: existing
// objects only, read access, sharing read and write with other openers.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <filesystem>

#include "platform/platform_file.h"
#include "platform/win32/file_handle_win32.h"
#include "platform/win32/read_faults_win32.h"
#include "platform/win32/win32_strings.h"

namespace tessaly::platform {

void FileHandle::Close() {
  if (native_ != kClosed) ::CloseHandle(reinterpret_cast<HANDLE>(native_));
  native_ = kClosed;
}

FileHandle OpenReadOnly(const std::string& path, OpenRefusal* refusal, std::string* why) {
  auto refuse = [&](OpenRefusal r, const std::string& text) {
    if (refusal) *refusal = r;
    if (why) *why = text;
    return FileHandle();
  };
  if (path.empty()) return refuse(OpenRefusal::NotFound, "empty path");
  const std::wstring wide = WidePath(path);
  // A folder cannot be opened without backup semantics; say so plainly
  // instead of "access denied".
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return refuse(OpenRefusal::IsDirectory, "is a directory");
  HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME)
      return refuse(OpenRefusal::NotFound, ErrorText(e));
    if (e == ERROR_ACCESS_DENIED) return refuse(OpenRefusal::NoPermission, ErrorText(e));
    return refuse(OpenRefusal::Other, ErrorText(e));
  }
  // Pipes, consoles and printers are not images.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return refuse(OpenRefusal::NotReadableKind, "not a regular file or block device");
  }
  if (refusal) *refusal = OpenRefusal::None;
  return FileHandleAccess::Adopt(h);
}

int64_t PositionedRead(const FileHandle& file, void* buffer, uint64_t length, uint64_t offset) {
  if (!file.IsOpen()) return -1;
  const HANDLE h = FileHandleAccess::Native(file);
  if (offset > static_cast<uint64_t>(INT64_MAX)) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  uint64_t done = 0;
  while (done < length) {
    // ReadFile takes a 32-bit count: larger requests go in 1 GiB steps.
    const DWORD step = static_cast<DWORD>(std::min<uint64_t>(length - done, 1u << 30));
    DWORD got = 0, error = 0;
    // An error part way (a bad sector) fails the whole read: handing back
    // the bytes before it would leave the rest as silent zeros.
    if (!ReadWithFaults(h, out + done, step, offset + done, &got, &error)) return -1;
    if (got == 0) break;  // end of file or device
    done += got;
  }
  return static_cast<int64_t>(done);
}

// Windows reads a disk opened without buffering as asked; nothing to advise.
void AdviseReadAhead(const FileHandle&, bool) {}

bool IsBlockDevice(const FileHandle& file) {
  if (!file.IsOpen()) return false;
  GET_LENGTH_INFORMATION info{};
  DWORD returned = 0;
  return ::DeviceIoControl(FileHandleAccess::Native(file), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &info,
                           sizeof info, &returned, nullptr) != 0;
}

bool HandleSize(const FileHandle& file, uint64_t* size) {
  if (!file.IsOpen()) return false;
  const HANDLE h = FileHandleAccess::Native(file);
  // A disk or volume reports its length through the disk interface; a file
  // has no such length and answers through its size.
  GET_LENGTH_INFORMATION info{};
  DWORD returned = 0;
  if (::DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &info, sizeof info, &returned, nullptr)) {
    *size = static_cast<uint64_t>(info.Length.QuadPart);
    return true;
  }
  LARGE_INTEGER bytes{};
  if (!::GetFileSizeEx(h, &bytes) || bytes.QuadPart < 0) return false;
  *size = static_cast<uint64_t>(bytes.QuadPart);
  return true;
}

bool CreateFolders(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p(Utf8ToWide(path));
  std::filesystem::create_directories(p, ec);
  if (ec) return false;
  return std::filesystem::is_directory(p, ec);
}

std::string AbsolutePath(const std::string& path) {
  // Device paths are already absolute; GetFullPathNameW would mangle none of
  // them, but keep them exactly as given.
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0) return path;
  const std::wstring wide = Utf8ToWide(path);
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return path;
  full.resize(written);
  return WideToUtf8(full);
}

}  // namespace tessaly::platform

// Output files on Windows. Files are created new with CREATE_NEW; names are
// opened with FILE_FLAG_OPEN_REPARSE_POINT so a symbolic link or junction
// planted at an output name is refused, never followed.
#include <windows.h>
// windows.h names ReplaceFileW "ReplaceFile"; ours must keep its own name.
#undef ReplaceFile
#include <fcntl.h>
#include <io.h>
#include <winioctl.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "platform/platform_output.h"
#include "platform/win32/output_handles_win32.h"
#include "platform/win32/win32_strings.h"

namespace tessaly::platform {

namespace {

// Guards g_folderPaths; taken for each lookup, insert and erase, and not held across the open or
// close of a folder.
std::mutex g_folderMutex;
// Full path of each open folder, keyed by its file number. An entry lasts from OpenFolderAt to
// CloseFolder. The C runtime reuses file numbers, so a leftover entry would make a later file look
// like a folder.
std::map<int, std::wstring> g_folderPaths;

void SetWhy(std::string* why, DWORD error) {
  if (why) *why = ErrorText(error);
}

// A name is one component: no separator, no stream (":"), not "." or "..".
bool IsPlainName(const std::string& name) {
  // The colon test matters because "a:b" would name stream "b" of file "a", and "C:x" would lead
  // to another drive's current folder.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

// Empty when `folder` is not a registered folder; the callers turn that into the same refusal as a
// bad name.
std::wstring JoinName(int folder, const std::string& name) {
  std::wstring base = FolderPath(folder);
  if (base.empty()) return {};
  // A drive root such as "C:\" already ends in a backslash, while "D:\out" needs one added.
  if (base.back() != L'\\') base += L'\\';
  return base + Utf8ToWide(name);
}

// Splits an output path into its folder and its last component.
bool SplitOutputPath(const std::string& path, std::string* folder, std::string* name) {
  // Either separator counts: "out/a.img" splits into "out" and "a.img", and "\x" into "\" and "x".
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    *folder = std::string(1, '.');  // move-assigned: GCC 12 warns falsely (-Wrestrict) on = "."
    *name = path;
  } else {
    // "C:\x": the folder is the drive's root "C:\", not the drive's current
    // folder "C:".
    const bool root = slash == 0 || (slash == 2 && path[1] == ':');
    *folder = path.substr(0, root ? slash + 1 : slash);
    *name = path.substr(slash + 1);
  }
  // A path ending in a separator leaves an empty name and is refused here, as is "C:x", which has
  // no separator but keeps its colon.
  return IsPlainName(*name);
}

bool Attributes(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) { return ::GetFileInformationByHandle(h, info) != 0; }

}  // namespace

// The handle still belongs to the file number, so callers must not close it themselves. Negative
// numbers stop here because the C runtime treats them as invalid parameters.
HANDLE NativeOf(int handle) {
  if (handle < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(::_get_osfhandle(handle));
}

int AdoptNative(HANDLE h) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd < 0) ::CloseHandle(h);
  return fd;
}

// Hands back a copy made under the lock, so it stays valid if another thread closes the folder.
// The empty result also serves as the test for a number that is no folder.
std::wstring FolderPath(int folder) {
  std::lock_guard<std::mutex> lock(g_folderMutex);
  auto it = g_folderPaths.find(folder);
  return it == g_folderPaths.end() ? std::wstring() : it->second;
}

// Takes INVALID_HANDLE_VALUE and answers false, so NativeOf's result can be passed in unchecked.
// The index joins two 32-bit halves: high 1 and low 2 give 0x100000002.
bool FileIdentityOf(HANDLE h, DWORD* volume, uint64_t* index) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE || !Attributes(h, &info)) return false;
  *volume = info.dwVolumeSerialNumber;
  *index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

namespace {

// Opens a folder by its full path and registers its file number. With
// `noLink`, a link or junction at the path is refused.
int OpenFolderAt(const std::wstring& full, bool noLink, std::string* why) {
  // CreateFileW opens a folder only with backup semantics. The reparse flag opens a link itself
  // instead of its target, which lets the attribute test below see it.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (noLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h = ::CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SetWhy(why, ::GetLastError());
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!Attributes(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (noLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    if (why) *why = "not a folder (a link or a file has that name)";
    ::CloseHandle(h);
    return -1;
  }
  // On failure AdoptNative has already closed `h`; closing it again here could hit an unrelated
  // handle that got the same value.
  const int fd = AdoptNative(h);
  if (fd < 0) {
    if (why) *why = "no file number left";
    return -1;
  }
  // Registered last, so only a folder that passed the checks can be used by JoinName.
  std::lock_guard<std::mutex> lock(g_folderMutex);
  g_folderPaths[fd] = full;
  return fd;
}

}  // namespace

// The path is made absolute before it is stored, so names joined to it later do not depend on the
// process's current folder.
int OpenOutputFolder(const std::string& path, std::string* why) {
  // The folder the user named: links in that path are the user's own choice.
  const std::wstring wide = WidePath(path.empty() ? "." : path);
  // Asked with no buffer, the call returns the size with the ending null; asked again, the length
  // without it. For "C:\out" n is 7 and written is 6, so written >= n means the path grew between
  // the calls.
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  const DWORD written = n == 0 ? 0 : ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) {
    SetWhy(why, ::GetLastError());
    return -1;
  }
  // Drops the ending null, which would otherwise sit in the middle of joined paths.
  full.resize(written);
  return OpenFolderAt(full, false, why);
}

int OpenOrCreateSubfolder(int parent, const std::string& name, bool* created, std::string* why) {
  if (created) *created = false;
  const std::wstring full = IsPlainName(name) ? JoinName(parent, name) : std::wstring();
  if (full.empty()) {
    if (why) *why = "not a folder name";
    return -1;
  }
  // Creating first and accepting "already exists" leaves no gap between a test and the creation.
  // The same error comes back when a file or link has the name; OpenFolderAt then refuses it.
  if (::CreateDirectoryW(full.c_str(), nullptr)) {
    if (created) *created = true;
  } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
    SetWhy(why, ::GetLastError());
    return -1;
  }
  return OpenFolderAt(full, true, why);
}

// Only the volume serial numbers are compared; the file indexes are fetched but not used. False
// when either handle cannot be identified.
bool SameFileSystem(int a, int b) {
  DWORD va = 0, vb = 0;
  uint64_t ia = 0, ib = 0;
  return FileIdentityOf(NativeOf(a), &va, &ia) && FileIdentityOf(NativeOf(b), &vb, &ib) && va == vb;
}

void CloseFolder(int folder) {
  if (folder < 0) return;
  {
    // The entry goes before the number is closed. After _close another thread may be given the
    // same number and register it, and a late erase would remove that new entry.
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_folderPaths.erase(folder);
  }
  ::_close(folder);
}

// `exists` separates a name already taken from other failures, so a caller can tell when another
// name would help. Others may read the file while it is open, but not write it.
int CreateNewFileAt(int folder, const std::string& name, bool* exists, std::string* why) {
  if (exists) *exists = false;
  const std::wstring full = IsPlainName(name) ? JoinName(folder, name) : std::wstring();
  if (full.empty()) {
    if (why) *why = "not a file name";
    return -1;
  }
  // CREATE_NEW: an existing file, folder or link is never reused or followed.
  HANDLE h = ::CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Saved at once, because later calls may overwrite the thread's last error and it is needed
    // twice.
    const DWORD e = ::GetLastError();
    if (exists) *exists = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
    SetWhy(why, e);
    return -1;
  }
  return AdoptNative(h);
}

// OPEN_ALWAYS creates a missing file and opens an existing one with its content intact;
// CreateOrTruncateFile cuts it to zero afterwards.
int OpenFileForReplacingAt(int folder, const std::string& name, std::string* why) {
  const std::wstring full = IsPlainName(name) ? JoinName(folder, name) : std::wstring();
  if (full.empty()) {
    if (why) *why = "not a file name";
    return -1;
  }
  // Not truncated on open: a link, device or folder there is refused first.
  HANDLE h = ::CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SetWhy(why, ::GetLastError());
    return -1;
  }
  // Zeroed so that, when the type test fails first or the attributes cannot be read, the reason
  // below falls to "not a regular file".
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !Attributes(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    if (why)
      *why = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? "it is a symbolic link"
                                                                           : "not a regular file";
    ::CloseHandle(h);
    return -1;
  }
  return AdoptNative(h);
}

int CreateOrTruncateFile(const std::string& path, std::string* why) {
  std::string folder, name;
  if (!SplitOutputPath(path, &folder, &name)) {
    if (why) *why = "not a file name";
    return -1;
  }
  const int dir = OpenOutputFolder(folder, why);
  if (dir < 0) return -1;
  const int fd = OpenFileForReplacingAt(dir, name, why);
  // The folder is held only while the name is opened; the file's own handle does not depend on it.
  CloseFolder(dir);
  // Truncation comes after the link and type checks, so a refused target keeps its content.
  if (fd >= 0 && !SetFileLength(fd, 0, why)) {
    ::_close(fd);
    return -1;
  }
  return fd;
}

bool SameFile(int handle, const std::string& path) {
  DWORD va = 0, vb = 0;
  uint64_t ia = 0, ib = 0;
  if (!FileIdentityOf(NativeOf(handle), &va, &ia)) return false;
  // No access is requested, which is enough to read the identity and does not clash with the
  // output's own handle, which may share reading only. Links are followed, so a link to the file
  // counts as the file.
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = FileIdentityOf(h, &vb, &ib);
  ::CloseHandle(h);
  return known && va == vb && ia == ib;
}

namespace {

// Writes all `length` bytes in pieces WriteFile takes, at `offset` when one is
// given (a positioned write) or at the handle's position.
bool WriteAll(int handle, const void* data, uint64_t length, const uint64_t* offset, std::string* why) {
  const HANDLE h = NativeOf(handle);
  if (h == INVALID_HANDLE_VALUE) return false;
  const auto* in = static_cast<const unsigned char*>(data);
  uint64_t done = 0;
  while (done < length) {
    // WriteFile takes a 32-bit count, so 2.5 GiB goes out as 1, 1 and 0.5 GiB. A short write just
    // makes the loop continue from `done`.
    const DWORD step = static_cast<DWORD>(std::min<uint64_t>(length - done, 1u << 30));
    OVERLAPPED at{};
    if (offset != nullptr) {
      // The position is split into two 32-bit halves: 0x140000000 becomes Offset 0x40000000 and
      // OffsetHigh 1.
      at.Offset = static_cast<DWORD>(*offset + done);
      at.OffsetHigh = static_cast<DWORD>((*offset + done) >> 32);
    }
    DWORD wrote = 0;
    if (!::WriteFile(h, in + done, step, &wrote, offset != nullptr ? &at : nullptr)) {
      SetWhy(why, ::GetLastError());
      return false;
    }
    // Success with nothing written would repeat forever, so it is reported as a full disk.
    if (wrote == 0) {
      SetWhy(why, ERROR_DISK_FULL);
      return false;
    }
    done += wrote;
  }
  return true;
}

}  // namespace

// On a synchronous handle this also moves the file position, so a StreamWrite that follows on the
// same handle continues after these bytes.
bool PositionedWrite(int handle, const void* data, uint64_t length, uint64_t offset, std::string* why) {
  return WriteAll(handle, data, length, &offset, why);
}

// Works on pipes and consoles too, which have no positions to write at.
bool StreamWrite(int handle, const void* data, uint64_t length, std::string* why) {
  return WriteAll(handle, data, length, nullptr, why);
}

bool SetFileLength(int handle, uint64_t length, std::string* why) {
  const HANDLE h = NativeOf(handle);
  if (h == INVALID_HANDLE_VALUE) return false;
  // A larger value would turn negative in the signed LONGLONG below.
  if (length > static_cast<uint64_t>(INT64_MAX)) {
    SetWhy(why, ERROR_FILE_TOO_LARGE);
    return false;
  }
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  // Sets the end directly, without moving the file position as SetEndOfFile would require.
  if (!::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) {
    SetWhy(why, ::GetLastError());
    return false;
  }
  return true;
}

// For files only: a folder must go through CloseFolder, or its path stays registered under a
// number that can be reused.
bool CloseOutput(int handle, std::string* why) {
  if (handle < 0) return false;
  if (::_close(handle) != 0) {
    if (why) *why = "the file could not be closed";
    return false;
  }
  return true;
}

// Opens a file or raw disk that must already exist and leaves its content alone. Writing is
// shared, since the open would fail if someone else already had the target open for writing. Links
// are followed here.
int OpenExistingForWrite(const std::string& path, std::string* why) {
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SetWhy(why, ::GetLastError());
    return -1;
  }
  // Raw disks report FILE_TYPE_DISK as well, so they pass, while pipes and consoles are refused.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    if (why) *why = "not a regular file or block device";
    ::CloseHandle(h);
    return -1;
  }
  return AdoptNative(h);
}

bool RemoveFile(const std::string& path) { return ::DeleteFileW(WidePath(path).c_str()) != 0; }

// Copying is not allowed by the flags, so a move to another volume fails instead of turning into a
// slow copy. Write-through makes the call return only once the move has reached the disk.
bool ReplaceFile(const std::string& from, const std::string& to) {
  return ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

namespace {
// "\\.\PhysicalDrive0", "\\.\C:": a device, not a file.
bool IsDevicePath(const std::string& path) { return path.rfind("\\\\.\\", 0) == 0; }

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}
}  // namespace

bool SameStorage(const std::string& a, const std::string& b) {
  // Devices have no file index to compare, so their names are compared without regard to case:
  // "\\.\c:" matches "\\.\C:". With equal names, one existence check covers both.
  if (IsDevicePath(a) || IsDevicePath(b)) return UpperAscii(a) == UpperAscii(b) && PathExists(a);
  DWORD va = 0, vb = 0;
  uint64_t ia = 0, ib = 0;
  auto identify = [](const std::string& path, DWORD* volume, uint64_t* index) {
    HANDLE h = ::CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool known = FileIdentityOf(h, volume, index);
    ::CloseHandle(h);
    return known;
  };
  return identify(a, &va, &ia) && identify(b, &vb, &ib) && va == vb && ia == ib;
}

bool IsBlockDevicePath(const std::string& path) {
  if (!IsDevicePath(path)) return false;
  // No access is needed to ask a disk or volume for its device number.
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  // Only success matters, not the number: storage devices answer this query, while others such as
  // "\\.\NUL" do not.
  const bool device = ::DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number,
                                        &returned, nullptr) != 0;
  ::CloseHandle(h);
  return device;
}

bool PathExists(const std::string& path) {
  if (IsDevicePath(path)) {
    HANDLE h = ::CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
  }
  // The attributes are those of a link itself, so a link whose target is gone still counts as
  // existing.
  return ::GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsTerminal(int handle) {
  // A console answers GetConsoleMode; _isatty would also say yes to NUL.
  DWORD mode = 0;
  const HANDLE h = NativeOf(handle);
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

}  // namespace tessaly::platform

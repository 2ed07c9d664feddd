// The operating-system file interface the engine relies on. Only the files
// under src/platform/ include OS headers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::platform {

struct FileHandleAccess;

// An open file or device of the operating system, opened for reading. The
// OS handle inside is reachable only from the platform's own code; the
// engine keeps this object and hands it back. Closes itself when destroyed;
// movable, not copyable.
class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle() { Close(); }
  FileHandle(FileHandle&& other) noexcept : native_(other.native_) { other.native_ = kClosed; }
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      Close();
      native_ = other.native_;
      other.native_ = kClosed;
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool IsOpen() const { return native_ != kClosed; }
  void Close();

 private:
  friend struct FileHandleAccess;
  static constexpr intptr_t kClosed = -1;
  intptr_t native_ = kClosed;
};

enum class OpenRefusal { None, NotFound, NoPermission, IsDirectory, NotReadableKind, Other };

// Opens an existing regular file or block device for reading only (never
// creates, never writes). Directories, FIFOs, sockets and character devices
// are refused. A handle that is not open comes back with `refusal` and `why`
// filled.
FileHandle OpenReadOnly(const std::string& path, OpenRefusal* refusal = nullptr, std::string* why = nullptr);

// One logical positioned read: EINTR is retried and a short read before the
// end is continued. Returns the bytes read (0 at or beyond the end), or -1
// when the system reports an error before `length` bytes or the end, even
// after some bytes came: a read that stops at a bad sector is a failed read,
// so the caller can ask again sector by sector instead of taking zeros for
// the rest.
int64_t PositionedRead(const FileHandle& file, void* buffer, uint64_t length, uint64_t offset);

// Unreadable byte ranges, for tests of how the program bears bad sectors: a
// read of the file at `path` (the file itself, whatever name opens it) that
// reaches into one of `ranges` ({start, length}) stops there as a disk read
// stops at a bad sector: with EIO when it starts inside one, else short at
// its start. Replaces the ranges given before for that file; no ranges clears
// them. The environment variable TESSALY_READ_FAULTS sets the same for a whole
// process: "PATH:START+LENGTH,START+LENGTH;PATH2:...". False when `path`
// cannot be found.
bool SetReadFaults(const std::string& path, const std::vector<std::pair<uint64_t, uint64_t>>& ranges);
void ClearReadFaults();
// Reads failed so far because they started in one of those ranges (each
// such read asked the "disk" for a bad sector).
uint64_t ReadFaultsHit();

// Size of an open regular file or block device in bytes.
bool HandleSize(const FileHandle& file, uint64_t* size);
bool IsBlockDevice(const FileHandle& file);
// Asks the system to read ahead of this file's reads (on: the default) or
// to read only what is asked (off: reads of single sectors, where reading
// ahead would ask a failing disk for its bad sectors many times over).
void AdviseReadAhead(const FileHandle& file, bool on);

// Creates `path` with all missing parents; an existing folder is success.
bool CreateFolders(const std::string& path);

// `path` made absolute against the current folder (symbolic links are kept).
std::string AbsolutePath(const std::string& path);

}  // namespace tessaly::platform

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/platform_file.h"
#include "platform/posix/file_handle_posix.h"
#include "platform/posix/read_faults_posix.h"

namespace tessaly::platform {

void FileHandle::Close() {
  if (native_ >= 0) ::close(static_cast<int>(native_));
  native_ = kClosed;
}

FileHandle OpenReadOnly(const std::string& path, OpenRefusal* refusal, std::string* why) {
  auto refuse = [&](OpenRefusal r, const std::string& text) {
    if (refusal) *refusal = r;
    if (why) *why = text;
    return FileHandle();
  };
  if (path.empty()) return refuse(OpenRefusal::NotFound, "empty path");
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused right after.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR) return refuse(OpenRefusal::NotFound, std::strerror(e));
    if (e == EACCES || e == EPERM) return refuse(OpenRefusal::NoPermission, std::strerror(e));
    if (e == EISDIR) return refuse(OpenRefusal::IsDirectory, "is a directory");
    return refuse(OpenRefusal::Other, std::strerror(e));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return refuse(OpenRefusal::Other, std::strerror(e));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return refuse(OpenRefusal::IsDirectory, "is a directory");
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    ::close(fd);
    return refuse(OpenRefusal::NotReadableKind, "not a regular file or block device");
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (refusal) *refusal = OpenRefusal::None;
  return FileHandleAccess::Adopt(fd);
}

int64_t PositionedRead(const FileHandle& file, void* buffer, uint64_t length, uint64_t offset) {
  const int handle = FileHandleAccess::Fd(file);
  if (handle < 0) return -1;
  if (offset > static_cast<uint64_t>(INT64_MAX)) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  uint64_t done = 0;
  while (done < length) {
    ssize_t n = ReadWithFaults(handle, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // The kernel cuts a file's readahead to a quarter on every read error,
      // so after a few bad sectors everything behind them would be read a
      // page at a time; asking for normal access again restores the device's
      // readahead for the next reads.
      const int error = errno;
      ::posix_fadvise(handle, 0, 0, POSIX_FADV_NORMAL);
      errno = error;
      // An error part way (a bad sector) fails the whole read: handing back
      // the bytes before it would leave the rest as silent zeros.
      return -1;
    }
    if (n == 0) break;  // end of file or device
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool HandleSize(const FileHandle& file, uint64_t* size) {
  const int handle = FileHandleAccess::Fd(file);
  struct stat st {};
  if (handle < 0 || ::fstat(handle, &st) != 0) return false;
  if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    if (::ioctl(handle, BLKGETSIZE64, &bytes) != 0) return false;
    *size = bytes;
    return true;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

void AdviseReadAhead(const FileHandle& file, bool on) {
  const int handle = FileHandleAccess::Fd(file);
  if (handle >= 0) ::posix_fadvise(handle, 0, 0, on ? POSIX_FADV_NORMAL : POSIX_FADV_RANDOM);
}

bool IsBlockDevice(const FileHandle& file) {
  const int handle = FileHandleAccess::Fd(file);
  struct stat st {};
  return handle >= 0 && ::fstat(handle, &st) == 0 && S_ISBLK(st.st_mode);
}

bool CreateFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return false;
  return std::filesystem::is_directory(path, ec);
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

}  // namespace tessaly::platform

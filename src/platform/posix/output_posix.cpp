#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform_output.h"

namespace tessaly::platform {

namespace {
void SetWhy(std::string* why, int error) {
  if (why) *why = std::strerror(error);
}
}  // namespace

int CreateNewFile(const std::string& path, bool* exists, std::string* why) {
  if (exists) *exists = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    int e = errno;
    if (exists) *exists = (e == EEXIST);
    SetWhy(why, e);
  }
  return fd;
}

int CreateOrTruncateFile(const std::string& path, std::string* why) {
  // O_NOFOLLOW: a link planted at the output path is not followed.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
  if (fd < 0) {
    SetWhy(why, errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (why) *why = "not a regular file";
    ::close(fd);
    return -1;
  }
  return fd;
}

bool PositionedWrite(int handle, const void* data, uint64_t length, uint64_t offset, std::string* why) {
  if (handle < 0) return false;
  const auto* in = static_cast<const unsigned char*>(data);
  uint64_t done = 0;
  while (done < length) {
    if (offset + done > static_cast<uint64_t>(INT64_MAX)) {
      SetWhy(why, EFBIG);
      return false;
    }
    ssize_t n = ::pwrite(handle, in + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetWhy(why, errno);
      return false;
    }
    if (n == 0) {
      SetWhy(why, ENOSPC);
      return false;
    }
    done += static_cast<uint64_t>(n);
  }
  return true;
}

bool StreamWrite(int handle, const void* data, uint64_t length, std::string* why) {
  if (handle < 0) return false;
  const auto* in = static_cast<const unsigned char*>(data);
  uint64_t done = 0;
  while (done < length) {
    ssize_t n = ::write(handle, in + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetWhy(why, errno);
      return false;
    }
    if (n == 0) {
      SetWhy(why, ENOSPC);
      return false;
    }
    done += static_cast<uint64_t>(n);
  }
  return true;
}

bool SetFileLength(int handle, uint64_t length, std::string* why) {
  if (length > static_cast<uint64_t>(INT64_MAX)) {
    SetWhy(why, EFBIG);
    return false;
  }
  while (::ftruncate(handle, static_cast<off_t>(length)) != 0) {
    if (errno == EINTR) continue;
    SetWhy(why, errno);
    return false;
  }
  return true;
}

bool CloseOutput(int handle, std::string* why) {
  if (handle < 0) return false;
  if (::close(handle) != 0 && errno != EINTR) {
    SetWhy(why, errno);
    return false;
  }
  return true;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tessaly::platform

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/sysmacros.h>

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

namespace {

// Writes all `length` bytes through `writeSome` (one write call at byte
// `done`), retrying EINTR and continuing short writes; a write of 0 bytes
// means the target is full.
template <typename WriteSome>
bool WriteAll(const void* data, uint64_t length, std::string* why, WriteSome writeSome) {
  const auto* in = static_cast<const unsigned char*>(data);
  uint64_t done = 0;
  while (done < length) {
    ssize_t n = writeSome(in + done, length - done, done);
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

}  // namespace

bool PositionedWrite(int handle, const void* data, uint64_t length, uint64_t offset, std::string* why) {
  if (handle < 0) return false;
  return WriteAll(data, length, why, [&](const unsigned char* from, uint64_t count, uint64_t done) -> ssize_t {
    if (offset + done > static_cast<uint64_t>(INT64_MAX)) {
      errno = EFBIG;
      return -1;
    }
    return ::pwrite(handle, from, count, static_cast<off_t>(offset + done));
  });
}

bool StreamWrite(int handle, const void* data, uint64_t length, std::string* why) {
  if (handle < 0) return false;
  return WriteAll(data, length, why, [&](const unsigned char* from, uint64_t count, uint64_t) -> ssize_t {
    return ::write(handle, from, count);
  });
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

int OpenExistingForWrite(const std::string& path, std::string* why) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    SetWhy(why, errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    if (why) *why = "not a regular file or block device";
    ::close(fd);
    return -1;
  }
  return fd;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool SameStorage(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  if (S_ISBLK(sa.st_mode) && S_ISBLK(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsBlockDevicePath(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsTerminal(int handle) { return ::isatty(handle) == 1; }

namespace {

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The file system holding `path`: the path itself when it exists, else its
// nearest existing folder (a save target is created with its parents, so it
// lands on the file system of the first folder that is already there).
bool StatOutput(const std::string& path, struct stat* st) {
  std::string current = path.empty() ? std::string(".") : path;
  for (int depth = 0; depth < 4096; ++depth) {
    if (::stat(current.c_str(), st) == 0) return true;
    while (current.size() > 1 && current.back() == '/') current.pop_back();
    const size_t slash = current.rfind('/');
    if (slash == std::string::npos) {
      current = ".";
    } else if (slash == 0) {
      current = "/";
    } else {
      current = current.substr(0, slash);
    }
  }
  return false;
}

}  // namespace

bool OutputLiesOnDevice(const std::string& outputPath, const std::string& devicePath) {
  struct stat out {}, dev {};
  if (!StatOutput(outputPath, &out) || ::stat(devicePath.c_str(), &dev) != 0) return false;
  // The block device holding the output's file system, and the disk above it
  // when that is a partition.
  const std::string sys = "/sys/dev/block/" + std::to_string(major(out.st_dev)) + ":" + std::to_string(minor(out.st_dev));
  if (S_ISBLK(dev.st_mode)) {
    if (S_ISBLK(out.st_mode) && out.st_rdev == dev.st_rdev) return true;  // the device itself
    if (out.st_dev == dev.st_rdev) return true;
    const std::string parent = ReadLine(sys + "/../dev");
    const std::string disk = std::to_string(major(dev.st_rdev)) + ":" + std::to_string(minor(dev.st_rdev));
    return !parent.empty() && parent == disk;
  }
  if (S_ISREG(dev.st_mode)) {
    if (out.st_dev == dev.st_dev && out.st_ino == dev.st_ino) return true;  // the image itself
    // A file system on a loop device (or a partition of one) backed by the image.
    std::string backing = ReadLine(sys + "/loop/backing_file");
    if (backing.empty()) backing = ReadLine(sys + "/../loop/backing_file");
    return !backing.empty() && RealPath(backing) == RealPath(devicePath);
  }
  return false;
}

}  // namespace tessaly::platform

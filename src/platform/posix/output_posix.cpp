/*
 * Opens, writes, resizes and compares output files through plain POSIX descriptors, which callers
 * own and close, with -1 standing for a failed open. A folder descriptor from OpenOutputFolder is
 * the base on which subfolders and files are then opened by name, so those names keep resolving in
 * the same folder even if its path is renamed meanwhile. Both write functions share one loop that
 * turns partial writes into all or failure. No state is kept between calls, and reasons for
 * failure go to an optional `why` string.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform_output.h"
#include "platform/platform_output_place.h"

namespace tessaly::platform {

namespace {
void SetWhy(std::string* why, int error) {
  if (why) *why = std::strerror(error);
}
}  // namespace

namespace {

// Splits an output path into its folder and its last component.
bool SplitOutputPath(const std::string& path, std::string* folder, std::string* name) {
  std::string p = path;
  // The split is at the last slash: "out/x.bin" gives "out" and "x.bin", "/x.bin" gives "/" and
  // "x.bin", and a bare "x.bin" gets the folder ".". A path ending in a slash leaves an empty
  // name, which the return below refuses.
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *name = p;
  } else {
    *folder = slash == 0 ? "/" : p.substr(0, slash);
    *name = p.substr(slash + 1);
  }
  return !name->empty() && *name != "." && *name != "..";
}

// Refuses what is not a regular file: a FIFO, a device or a folder is never
// written as an output.
bool IsRegularHandle(int fd, std::string* why) {
  struct stat st {};
  // Asking the open descriptor rather than the path checks the very file that will be written,
  // even if the name is given to another file meanwhile.
  if (::fstat(fd, &st) != 0) {
    SetWhy(why, errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    if (why) *why = "not a regular file";
    return false;
  }
  return true;
}

}  // namespace

int OpenOutputFolder(const std::string& path, std::string* why) {
  // The folder the user named: links in that path are the user's own choice.
  int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) SetWhy(why, errno);
  return fd;
}

int OpenOrCreateSubfolder(int parent, const std::string& name, bool* created, std::string* why) {
  if (created) *created = false;
  // Creating first and accepting EEXIST leaves no gap between a check and the creation. `created`
  // stays true even when the open below fails, so a caller can tell that a new folder was left
  // behind.
  if (::mkdirat(parent, name.c_str(), 0777) == 0) {
    if (created) *created = true;
  } else if (errno != EEXIST) {
    SetWhy(why, errno);
    return -1;
  }
  // O_NOFOLLOW: a link planted where the folder should be is not entered.
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    // Which of the two errors a link gives depends on how the system weighs O_DIRECTORY against
    // O_NOFOLLOW, so both lead to the same text.
    if (e == ELOOP || e == ENOTDIR) {
      if (why) *why = "not a folder (a link or a file has that name)";
    } else {
      SetWhy(why, e);
    }
  }
  return fd;
}

bool SameFileSystem(int a, int b) {
  struct stat sa {}, sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev;
}

void CloseFolder(int folder) {
  if (folder >= 0) ::close(folder);
}

int CreateNewFileAt(int folder, const std::string& name, bool* exists, std::string* why) {
  if (exists) *exists = false;
  // O_EXCL with O_NOFOLLOW: an existing file, folder or link is never reused
  // or followed; the file is made here, new.
  int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    int e = errno;
    // Lets the caller tell a taken name, where another name may work, from failures such as a
    // missing permission.
    if (exists) *exists = (e == EEXIST);
    SetWhy(why, e);
  }
  return fd;
}

int OpenFileForReplacingAt(int folder, const std::string& name, std::string* why) {
  // Not truncated on open: a FIFO, device or link there is refused first.
  // O_NONBLOCK keeps a FIFO from blocking the open.
  int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    const int e = errno;
    if (e == ELOOP) {
      if (why) *why = "it is a symbolic link";
    } else if (e == ENXIO) {
      if (why) *why = "not a regular file";
    } else {
      SetWhy(why, e);
    }
    return -1;
  }
  if (!IsRegularHandle(fd, why)) {
    ::close(fd);
    return -1;
  }
  // Non-blocking mode was needed only for the open itself, so the descriptor is handed on without
  // it.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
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
  ::close(dir);
  // The old content is cut only here, after OpenFileForReplacingAt has accepted the file as
  // regular; a refused target keeps its content.
  if (fd >= 0 && !SetFileLength(fd, 0, why)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SameFile(int handle, const std::string& path) {
  struct stat a {}, b {};
  // An inode number is unique only within its file system, hence the device is compared too. Since
  // stat follows links, a symbolic or hard link to the open file counts as the same file.
  return handle >= 0 && ::fstat(handle, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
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
    // With 10 bytes to write and a first call that takes 4, the second call gets `in + 4`, a count
    // of 6 and `done` = 4. A length of 0 succeeds without any call.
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
    // off_t is signed, so a larger position would turn negative in the cast. errno is set by hand
    // because WriteAll takes the reason from there.
    if (offset + done > static_cast<uint64_t>(INT64_MAX)) {
      errno = EFBIG;
      return -1;
    }
    return ::pwrite(handle, from, count, static_cast<off_t>(offset + done));
  });
}

bool StreamWrite(int handle, const void* data, uint64_t length, std::string* why) {
  if (handle < 0) return false;
  // `done` is ignored because the kernel advances the file position itself, which also lets this
  // work on pipes and terminals that have no offsets.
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
  // On Linux the descriptor is already released when close reports EINTR, so this counts as
  // closed; a retry could close a descriptor that another thread has just been given.
  if (::close(handle) != 0 && errno != EINTR) {
    SetWhy(why, errno);
    return false;
  }
  return true;
}

int OpenExistingForWrite(const std::string& path, std::string* why) {
  // Without O_CREAT, O_TRUNC or O_NOFOLLOW, the target must exist, keeps its content and may be
  // reached through a link; block devices are accepted too.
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

// rename swaps the target in one step, so readers of `to` see either the old file or the new one.
// It fails when the two paths are on different file systems.
bool ReplaceFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool SameStorage(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // Two device nodes with different inodes can stand for one device, so block devices are compared
  // by device number instead of by node.
  if (S_ISBLK(sa.st_mode) && S_ISBLK(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsBlockDevicePath(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link still counts as a taken name.
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsTerminal(int handle) { return ::isatty(handle) == 1; }

}  // namespace tessaly::platform

/*
 * Turns library error backtraces into short causes, resolves the names that images record for
 * their parent files, and reads or classifies files by path. A recorded name passes through
 * RecordedBaseName and is then joined to the child's folder, so the folder part written in an
 * image is never followed. Reads by path go through ReadFileAt, which opens, checks the file type
 * and closes again, while ReadAllAt does the looping on a descriptor. No state is kept between
 * calls.
 */
#include "platform/containers/container_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform_file.h"

namespace tessaly::platform::containers {

// Only lines with text left after trimming count towards the two, so "f: x.\n\ng: y" gives " (x;
// y)".
std::string InnermostCauses(const std::string& backtrace) {
  std::string causes;
  int taken = 0;
  size_t start = 0;
  while (start < backtrace.size() && taken < 2) {
    size_t end = backtrace.find('\n', start);
    if (end == std::string::npos) end = backtrace.size();
    std::string line = backtrace.substr(start, end - start);
    start = end + 1;
    // "libewf_handle_open: unable to ..." -> "unable to ..."
    const size_t colon = line.find(": ");
    // The prefix is cut only when no space comes before the colon, as in a function name; "unable
    // to open: denied" stays whole.
    if (colon != std::string::npos && line.find(' ') > colon) line.erase(0, colon + 2);
    while (!line.empty() && (line.back() == '.' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    causes += (taken == 0 ? " (" : "; ") + line;
    ++taken;
  }
  return taken == 0 ? std::string() : causes + ")";
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string RecordedBaseName(const std::string& recorded) {
  const size_t cut = recorded.find_last_of("/\\");
  std::string base = cut == std::string::npos ? recorded : recorded.substr(cut + 1);
  // A recorded name may carry the NUL padding of its field.
  const size_t nul = base.find('\0');
  if (nul != std::string::npos) base.resize(nul);
  return base;
}

std::string SiblingPath(const std::string& child, const std::string& recorded) {
  const std::string base = RecordedBaseName(recorded);
  if (base.empty() || base == "." || base == "..") return {};
  return FolderOf(child) + "/" + base;
}

std::string AbsoluteFile(const std::string& path) { return AbsolutePath(path); }

bool ReadFileHead(const std::string& path, uint8_t* bytes, size_t length) { return ReadFileAt(path, bytes, length, 0); }

bool ReadAllAt(int fd, uint8_t* bytes, uint64_t length, uint64_t offset) {
  uint64_t done = 0;
  while (done < length) {
    const ssize_t got =
        ::pread(fd, bytes + done, static_cast<size_t>(length - done), static_cast<off_t>(offset + done));
    // A signal that interrupts the call before any data arrives is no failure, so the same range
    // is asked for again.
    if (got < 0 && errno == EINTR) continue;
    // Zero means the end of the file came before `length` bytes; bytes already read stay in the
    // buffer.
    if (got <= 0) return false;
    done += static_cast<uint64_t>(got);
  }
  return true;
}

bool ReadFileAt(const std::string& path, uint8_t* bytes, size_t length, uint64_t offset) {
  // Never blocking: a FIFO put in a file's place is opened at once and refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  // The type is taken from the open descriptor, not from the path, so the file checked is the one
  // read even if the path is replaced meanwhile.
  const bool readable = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
  const bool read = readable && ReadAllAt(fd, bytes, length, offset);
  ::close(fd);
  return read;
}

bool FileSize(const std::string& path, uint64_t* size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFileOrDisk(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

// Not the negation of IsFileOrDisk: both are false when the path cannot be examined.
bool IsNeitherFileNorDisk(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
}

}  // namespace tessaly::platform::containers

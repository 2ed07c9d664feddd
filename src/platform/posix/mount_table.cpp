#include "platform/posix/mount_table.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <sstream>
#include <utility>

namespace tessaly::platform {

namespace {

// The mount table writes space, tab, newline and backslash as octal escapes.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto octal = [&](size_t k) { return i + k < text.size() && text[i + k] >= '0' && text[i + k] <= '7'; };
    if (text[i] == '\\' && octal(1) && octal(2) && octal(3)) {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A mount table larger than this is not read (no real one comes near).
constexpr size_t kMaxTableBytes = size_t{16} << 20;

class MountTable {
 public:
  ~MountTable() {
    if (fd_ >= 0) close(fd_);
  }

  bool Find(dev_t dev, std::string* fsType, std::string* source) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Fresh()) return false;
    const auto found = mounts_.find(dev);
    if (found == mounts_.end()) return false;
    *fsType = found->second.first;
    *source = found->second.second;
    return true;
  }

 private:
  // Reads the table when it was never read or changed since; false when it
  // cannot be read.
  bool Fresh() {
    if (fd_ >= 0) {
      pollfd changed{fd_, POLLPRI, 0};
      if (poll(&changed, 1, 0) == 0) return true;
    } else {
      fd_ = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) return false;
    }
    // The poll above has taken note of the change: the next one reports only
    // a later one.
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd_, buffer, sizeof buffer, at);
      if (n < 0 || text.size() > kMaxTableBytes) {
        close(fd_);
        fd_ = -1;
        mounts_.clear();
        return false;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<size_t>(n));
      at += n;
    }
    Parse(text);
    return true;
  }

  // One line per mount: id, parent id, major:minor, root, mount point,
  // options, optional fields up to "-", then type and source.
  void Parse(const std::string& text) {
    mounts_.clear();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string id, parent, number, word, type, source;
      if (!(fields >> id >> parent >> number)) continue;
      unsigned int ma = 0, mi = 0;
      char colon = 0;
      std::istringstream parts(number);
      if (!(parts >> ma >> colon >> mi) || colon != ':') continue;
      while (fields >> word && word != "-") {
      }
      if (!(fields >> type)) continue;
      fields >> source;
      // The first line for a device wins, as a walk of the file would find.
      mounts_.emplace(makedev(ma, mi), std::make_pair(type, Unescape(source)));
    }
  }

  std::mutex mutex_;
  int fd_ = -1;
  std::map<dev_t, std::pair<std::string, std::string>> mounts_;
};

}  // namespace

bool MountOf(dev_t dev, std::string* fsType, std::string* source) {
  static MountTable table;
  return table.Find(dev, fsType, source);
}

}  // namespace tessaly::platform

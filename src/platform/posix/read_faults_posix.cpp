// Unreadable byte ranges of chosen files, applied inside PositionedRead so
// that every reader of the engine meets them exactly as it meets a bad sector
// of a real disk.
#include "platform/posix/read_faults_posix.h"
#include "platform/read_faults_text.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/platform_file.h"

namespace tessaly::platform {
namespace {

struct FaultyFile {
  dev_t device;
  ino_t inode;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
};

std::mutex g_mutex;
std::vector<FaultyFile> g_files;
std::atomic<bool> g_any{false};

bool Identify(const std::string& path, dev_t* device, ino_t* inode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  return true;
}

bool SetLocked(const std::string& path, const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
  dev_t device{};
  ino_t inode{};
  if (!Identify(path, &device, &inode)) return false;
  std::erase_if(g_files, [&](const FaultyFile& f) { return f.device == device && f.inode == inode; });
  if (!ranges.empty()) g_files.push_back({device, inode, ranges});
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

ssize_t ReadWithFaults(int fd, void* buffer, size_t length, off_t offset) {
  LoadEnvironmentOnce();
  if (g_any) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      std::lock_guard<std::mutex> lock(g_mutex);
      for (const FaultyFile& f : g_files) {
        if (f.device != st.st_dev || f.inode != st.st_ino) continue;
        const uint64_t begin = static_cast<uint64_t>(offset);
        uint64_t end = begin + length;
        for (const auto& [start, size] : f.ranges) {
          if (size == 0 || start >= end || start + size <= begin) continue;
          if (start <= begin) {
            errno = EIO;
            return -1;
          }
          end = start;  // stops short at the bad range, as a disk read does
        }
        length = static_cast<size_t>(end - begin);
      }
    }
  }
  return ::pread(fd, buffer, length, offset);
}

}  // namespace tessaly::platform

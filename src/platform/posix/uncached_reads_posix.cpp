/*
 * Reads a block device past the page cache. OpenUncachedReads takes a handle that is already open,
 * accepts it only for a block device with a usable sector size, and opens the device again with
 * O_DIRECT. The DirectReads it returns owns that descriptor and an aligned buffer. Reads land in
 * this buffer through ReadWithFaults and are then copied out, so the caller's memory needs no
 * alignment, but one object can serve only one read at a time.
 */
#include "platform/uncached_reads.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/file_handle_posix.h"
#include "platform/posix/read_faults_posix.h"

namespace tessaly::platform {
namespace {

// The most one read takes: sector passes read one sector at a time.
constexpr size_t kBounceBytes = 64 * 1024;

class DirectReads final : public UncachedReads {
 public:
  DirectReads(int fd, uint32_t sector, void* bounce) : fd_(fd), sector_(sector), bounce_(bounce) {}
  ~DirectReads() override {
    ::close(fd_);
    std::free(bounce_);
  }

  int64_t Read(void* buffer, uint64_t length, uint64_t offset) override {
    // With 512-byte sectors, 1024 bytes at offset 512 pass, while 100 bytes or an offset of 700
    // are refused; the upper limit keeps the read inside the bounce buffer.
    if (length == 0 || length > kBounceBytes || length % sector_ != 0 || offset % sector_ != 0) return kNotAligned;
    for (;;) {
      const ssize_t n = ReadWithFaults(fd_, bounce_, static_cast<size_t>(length), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      std::memcpy(buffer, bounce_, static_cast<size_t>(n));
      return n;
    }
  }

 private:
  int fd_;
  uint32_t sector_;
  void* bounce_;  // aligned as direct reads need
};

}  // namespace

std::unique_ptr<UncachedReads> OpenUncachedReads(const FileHandle& file) {
  const int fd = FileHandleAccess::Fd(file);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return nullptr;
  int sector = 0;
  // The last test holds only for powers of two: 4096 & 4095 is 0, but 520 & 519 is 512.
  if (::ioctl(fd, BLKSSZGET, &sector) != 0 || sector < 512 || sector > 65536 || (sector & (sector - 1)) != 0)
    return nullptr;
  // A second open of the same device, without the page cache.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // Opening through /proc makes a new open file description, so O_DIRECT does not change how the
  // caller's handle reads.
  const int direct = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
  if (direct < 0) return nullptr;
  void* bounce = std::aligned_alloc(4096, kBounceBytes);
  if (bounce == nullptr) {
    ::close(direct);
    return nullptr;
  }
  return std::make_unique<DirectReads>(direct, static_cast<uint32_t>(sector), bounce);
}

}  // namespace tessaly::platform

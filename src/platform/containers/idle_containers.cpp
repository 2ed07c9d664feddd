/*
 * Keeps recently closed containers open in one process-wide pool, so that opening the same image
 * again can skip the library's work. CloseContainer hands a container to the pool with stamps of
 * its files; TakeIdleContainer gives it back only if fresh stamps equal those. A container is
 * owned either by the pool or by its user, never both. The mutex guards the queue, and containers
 * leaving it are destroyed after the lock is released.
 */
#include "platform/containers/idle_containers.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

namespace tessaly::platform {
namespace containers {
namespace {

// What tells a file apart from the one that was there before: a file put
// in its place, cut, grown or written since.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

bool StampOf(const std::string& path, FileStamp* stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *stamp = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  return true;
}

// Stamps follow the order of the image's file list, so two results can be compared position by
// position; one file that cannot be examined fails the whole set.
bool StampsOf(const ContainerImage& image, std::vector<FileStamp>* stamps) {
  stamps->clear();
  for (const std::string& file : image.Facts().files) {
    FileStamp stamp;
    if (!StampOf(file, &stamp)) return false;
    stamps->push_back(stamp);
  }
  return true;
}

struct Idle {
  std::unique_ptr<ContainerImage> image;
  std::vector<FileStamp> stamps;
  std::chrono::steady_clock::time_point closedAt;
};

class IdlePool {
 public:
  std::unique_ptr<ContainerImage> Take(const std::string& key) {
    std::unique_ptr<ContainerImage> found;
    // Declared outside the locked block, so the containers put here are destroyed once the mutex
    // is free and a slow close does not hold up other threads.
    std::vector<std::unique_ptr<ContainerImage>> toClose;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      DropExpired(&toClose);
      for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        if (it->image->ReuseKey() != key) continue;
        // Image and stamps are moved out first, because erase destroys the entry and invalidates
        // the iterator.
        std::unique_ptr<ContainerImage> image = std::move(it->image);
        std::vector<FileStamp> stamps = std::move(it->stamps);
        idle_.erase(it);
        std::vector<FileStamp> now;
        if (StampsOf(*image, &now) && now == stamps)
          found = std::move(image);
        else
          toClose.push_back(std::move(image));
        break;
      }
    }
    return found;  // toClose is closed here, outside the lock
  }

  void SetKeeping(bool keep) {
    // Must stay declared before the lock guard: locals are destroyed in reverse order, so the
    // mutex is released first and the containers close afterwards. The pool is emptied whichever
    // value `keep` has.
    std::vector<std::unique_ptr<ContainerImage>> toClose;
    std::lock_guard<std::mutex> lock(mutex_);
    keeping_ = keep;
    for (Idle& idle : idle_) toClose.push_back(std::move(idle.image));
    idle_.clear();
  }

  void Keep(std::unique_ptr<ContainerImage> image) {
    std::vector<std::unique_ptr<ContainerImage>> toClose;
    Idle idle;
    if (!keeping_ || image->ReuseKey().empty() || !StampsOf(*image, &idle.stamps)) return;  // closed on return
    idle.image = std::move(image);
    idle.closedAt = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    DropExpired(&toClose);
    idle_.push_back(std::move(idle));
    // With a limit of 2, a third container pushes out the one at the front.
    while (idle_.size() > kIdleContainers) {
      toClose.push_back(std::move(idle_.front().image));
      idle_.pop_front();
    }
  }

 private:
  void DropExpired(std::vector<std::unique_ptr<ContainerImage>>* toClose) {
    const auto oldest = std::chrono::steady_clock::now() - std::chrono::seconds(kIdleSeconds);
    // Stopping at the first entry young enough relies on the queue being ordered by closing time.
    // No timer runs: expiry happens only when Take or Keep calls this.
    while (!idle_.empty() && idle_.front().closedAt < oldest) {
      toClose->push_back(std::move(idle_.front().image));
      idle_.pop_front();
    }
  }

  std::mutex mutex_;
  std::deque<Idle> idle_;  // oldest first
  std::atomic<bool> keeping_{true};
};

IdlePool& Pool() {
  // Built on first use, and C++ makes that initialization safe when several threads arrive
  // together.
  static IdlePool pool;
  return pool;
}

}  // namespace

// The format is part of the key, so one path opened by two formats gives two keys, such as
// "EWF\n/a/disk" and "QCOW\n/a/disk".
std::string ReuseKeyOf(const char* format, const std::string& path) { return std::string(format) + '\n' + path; }

std::unique_ptr<ContainerImage> TakeIdleContainer(const std::string& key) { return Pool().Take(key); }

}  // namespace containers

void CloseContainer(std::unique_ptr<ContainerImage> image) {
  if (image != nullptr) containers::Pool().Keep(std::move(image));
}

void SetKeepClosedContainers(bool keep) { containers::Pool().SetKeeping(keep); }

}  // namespace tessaly::platform

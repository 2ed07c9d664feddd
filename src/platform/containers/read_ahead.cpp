#include "platform/containers/read_ahead.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tessaly::platform::containers {
namespace {

constexpr uint64_t kSmallestAhead = 64u << 10;  // directory and table reads are not followed
constexpr uint64_t kLargestAhead = 2u << 20;    // one save piece

class ReadAheadImage final : public ContainerImage {
 public:
  ReadAheadImage(std::unique_ptr<ContainerImage> primary, std::unique_ptr<ContainerImage> second)
      : primary_(std::move(primary)), second_(std::move(second)), piece_(kLargestAhead) {
    facts_ = primary_->Facts();
  }

  bool Start() {
    try {
      worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  ~ReadAheadImage() override {
    if (!worker_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }

  // Gives the wrapped container back (when the worker could not start).
  std::unique_ptr<ContainerImage> TakePrimary() { return std::move(primary_); }

  int64_t Read(void* buffer, uint64_t length, uint64_t offset, std::string* why) override {
    int64_t got = TakeFromAhead(buffer, length, offset);
    if (got < 0) got = primary_->Read(buffer, length, offset, why);
    if (got > 0 && length >= kSmallestAhead && length <= kLargestAhead) Ask(offset + static_cast<uint64_t>(got), length);
    return got;
  }

 private:
  struct Job {
    uint64_t offset = 0;
    uint64_t length = 0;
    bool Covers(uint64_t at, uint64_t n) const { return at >= offset && n <= length && at - offset <= length - n; }
  };

  // The bytes of [offset, offset + length) from the piece read ahead, waiting
  // for it when it is being read; -1 when it does not hold them whole (not
  // asked for, a failed or short read: the caller reads them itself).
  int64_t TakeFromAhead(void* buffer, uint64_t length, uint64_t offset) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool inQueue = asked_ && next_.Covers(offset, length);
    const bool inPiece = (busy_ || ready_) && current_.Covers(offset, length);
    if (!inQueue && !inPiece) return -1;
    changed_.wait(lock, [this] { return !asked_ && !busy_; });
    if (!ready_ || !current_.Covers(offset, length) || got_ != static_cast<int64_t>(current_.length)) return -1;
    std::memcpy(buffer, piece_.data() + (offset - current_.offset), static_cast<size_t>(length));
    return static_cast<int64_t>(length);
  }

  void Ask(uint64_t offset, uint64_t length) {
    if (offset >= facts_.mediaSize) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      next_ = {offset, length};
      asked_ = true;
    }
    changed_.notify_all();
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || asked_; });
      if (stop_) return;
      current_ = next_;
      asked_ = false;
      busy_ = true;
      ready_ = false;
      lock.unlock();
      const int64_t got = second_->Read(piece_.data(), current_.length, current_.offset, nullptr);
      lock.lock();
      got_ = got;
      busy_ = false;
      ready_ = true;
      changed_.notify_all();
    }
  }

  std::unique_ptr<ContainerImage> primary_;  // the caller's reads
  std::unique_ptr<ContainerImage> second_;   // the worker's reads only
  std::vector<uint8_t> piece_;               // written by the worker only while busy_
  std::mutex mutex_;
  std::condition_variable changed_;
  Job next_;            // asked for, not yet started
  Job current_;         // being read (busy_) or read (ready_)
  int64_t got_ = -1;    // what the read of current_ gave
  bool asked_ = false;
  bool busy_ = false;
  bool ready_ = false;
  bool stop_ = false;
  std::thread worker_;  // last: started after everything it uses exists
};

}  // namespace

std::unique_ptr<ContainerImage> WithReadAhead(std::unique_ptr<ContainerImage> primary,
                                              const std::function<std::unique_ptr<ContainerImage>()>& openAgain) {
  if (primary == nullptr) return primary;
  std::unique_ptr<ContainerImage> second = openAgain();
  if (second == nullptr || second->Facts().mediaSize != primary->Facts().mediaSize) return primary;
  auto image = std::make_unique<ReadAheadImage>(std::move(primary), std::move(second));
  if (!image->Start()) return image->TakePrimary();
  return image;
}

}  // namespace tessaly::platform::containers

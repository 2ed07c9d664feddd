// Reading a device that is one flat file of the system: an image file, or
// the block device of a physical disk (the system reads both alike).
#include "engine/device/device_reader.h"
#include "platform/platform_file.h"
#include "platform/timed_reader.h"
#include "platform/uncached_reads.h"

namespace tessaly {
namespace {

class FileReaderState final : public DeviceReaderState {
 public:
  FileReaderState(platform::FileHandle file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}

  // One positioned read; a short count at the end of the file is a success.
  uint32_t Read(void* buffer, uint32_t length, uint64_t offset) override {
    // Sector by sector on a block device: asked of the device as they are.
    if (uncached_ != nullptr && !readAhead_ && !timed_) {
      const int64_t direct = uncached_->Read(buffer, length, offset);
      if (direct != platform::UncachedReads::kNotAligned) return direct > 0 ? static_cast<uint32_t>(direct) : 0;
    }
    const int64_t n = timed_ ? timed_->Read(buffer, length, offset) : platform::PositionedRead(file_, buffer, length, offset);
    // A failed read gives the file its readahead back (for the large reads
    // that follow); reads that asked for none keep none.
    if (n < 0 && !readAhead_) platform::AdviseReadAhead(file_, false);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
  }

  void SetReadAhead(bool on) override {
    readAhead_ = on;
    platform::AdviseReadAhead(file_, on);
    if (!on && !triedUncached_) {
      triedUncached_ = true;
      uncached_ = platform::OpenUncachedReads(file_);
    }
  }

  bool SetReadTimeout(uint32_t milliseconds, const std::atomic<int32_t>* cancel) override {
    timed_.reset();
    if (milliseconds > 0) timed_ = std::make_unique<platform::TimedReader>(path_, milliseconds, cancel);
    return true;
  }

  bool Size(uint64_t* bytes) override { return platform::HandleSize(file_, bytes); }

 private:
  platform::FileHandle file_;
  std::string path_;
  std::unique_ptr<platform::TimedReader> timed_;  // set while reads have a deadline
  bool readAhead_ = true;
  // Block devices: reads without the page cache, for sector-by-sector work.
  std::unique_ptr<platform::UncachedReads> uncached_;
  bool triedUncached_ = false;
};

}  // namespace

// Every caller asks for read access; the file is opened read-only whatever
// `access` says, so the source is never written.
std::unique_ptr<DeviceReaderState> OpenImageReader(DeviceInfo& device, uint32_t /*access*/, std::string* why) {
  platform::FileHandle file = platform::OpenReadOnly(device.path, nullptr, why);
  if (!file.IsOpen()) return nullptr;
  return std::make_unique<FileReaderState>(std::move(file), device.path);
}

}  // namespace tessaly

// The reader state of a container image (EWF, VMDK, VHD/VHDX, QCOW): the
// open container of the platform, read at absolute offsets of the disk it
// holds. Each format has its own reader_*.cpp that opens it.
#pragma once

#include <memory>
#include <string>

#include "engine/device/device_reader.h"

namespace tessaly {

class ContainerReaderState final : public DeviceReaderState {
 public:
  explicit ContainerReaderState(std::unique_ptr<platform::ContainerImage> image) : image_(std::move(image)) {}
  // The next open of the same image may take it back instead of reading
  // its tables again.
  ~ContainerReaderState() override { platform::CloseContainer(std::move(image_)); }

  // A read that ends past the disk's end delivers the bytes up to it; one
  // that starts at or past the end, or that the container cannot serve (a
  // damaged chunk, a missing segment), delivers 0.
  uint32_t Read(void* buffer, uint32_t length, uint64_t offset) override {
    const int64_t n = image_->Read(buffer, length, offset, nullptr);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
  }

  // The media size the container records, not the size of its file.
  bool Size(uint64_t* bytes) override {
    *bytes = image_->Facts().mediaSize;
    return true;
  }

  const platform::ContainerFacts* Facts() const override { return &image_->Facts(); }

 private:
  std::unique_ptr<platform::ContainerImage> image_;
};

// Wraps what a platform open function gave; null stays null.
inline std::unique_ptr<DeviceReaderState> ContainerState(std::unique_ptr<platform::ContainerImage> image) {
  if (image == nullptr) return nullptr;
  return std::make_unique<ContainerReaderState>(std::move(image));
}

}  // namespace tessaly

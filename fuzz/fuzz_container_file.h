// Shared by the container-image harnesses: the input written as a file of a
// given name in this process's scratch folder (the container libraries open
// files by name, and find segments, extents and parents beside them), opened
// as an image file and read where a user's commands read.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/device/enumerate.h"
#include "platform/platform_containers.h"
#include "fuzz_image.h"

namespace tessaly::fuzz {

inline bool WriteInputFile(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) break;
    data += n;
    size -= static_cast<size_t>(n);
  }
  ::close(fd);
  return size == 0;
}

// Opens the input as the file `name` (recognised by content, partitions
// read), then reads 2 MiB pieces at the start, the middle and across the end
// of the disk it claims to hold, as listing, saving and `hex` do. A read may
// fail; it must never deliver more than was asked or overrun the buffer.
inline void OpenAndReadContainer(const std::string& name, const uint8_t* data, size_t size) {
  // Every input is written to the same path: a container kept from the
  // last input could pass for this one.
  static const bool notKept = (platform::SetKeepClosedContainers(false), true);
  (void)notKept;
  const std::string path = ScratchFolder() + "/" + name;
  if (!WriteInputFile(path, data, size)) return;
  DeviceList list;
  std::string why;
  if (OpenImageFile(path, list, &why)) {
    DeviceInfo& device = list.back();
    DeviceHandle h{&device};
    if (OpenDevice(h)) {
      constexpr uint32_t kPiece = 2u << 20;
      static std::vector<uint8_t> buffer(kPiece);
      const uint64_t end = device.sizeBytes;
      const uint64_t offsets[] = {0, kPiece, end / 2, end > kPiece ? end - kPiece : 0, end > 512 ? end - 512 : 0, end};
      for (const uint64_t at : offsets) {
        const uint32_t got = ReadDevice(h, buffer.data(), kPiece, at);
        if (got > kPiece || (got > 0 && at + got > end)) __builtin_trap();
      }
    }
  }
  ClearScratchFolder();
}

}  // namespace tessaly::fuzz

// Containers closed a moment ago, kept open for the next open of the same
// image (see CloseContainer).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/platform_containers.h"

namespace tessaly::platform::containers {

// The key a container opened by `format` from `path` is kept under.
std::string ReuseKeyOf(const char* format, const std::string& path);

// A kept container of `key` whose files are all as they were when it was
// closed (same file, size and modification time); null when there is none.
// A kept container whose files changed is closed.
std::unique_ptr<ContainerImage> TakeIdleContainer(const std::string& key);

// Opens the container `Image` (a class made from `made` with Open(path,
// why)) from `path`, or takes back the one kept from an earlier open of the
// same image.
template <typename Image, typename... Made>
std::unique_ptr<ContainerImage> OpenOrTakeKept(const char* format, const std::string& path, std::string* why,
                                               Made&&... made) {
  const std::string key = ReuseKeyOf(format, path);
  if (auto kept = TakeIdleContainer(key)) return kept;
  auto image = std::make_unique<Image>(std::forward<Made>(made)...);
  if (!image->Open(path, why)) return nullptr;
  image->SetReuseKey(key);
  return image;
}

// Containers kept at most; the one closed longest ago is closed first.
constexpr size_t kIdleContainers = 2;
// A container kept longer than this is closed at the next open or close.
constexpr int kIdleSeconds = 60;

}  // namespace tessaly::platform::containers

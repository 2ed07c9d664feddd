// Sequential reads of a container overlapped with what the caller does with
// them: while one piece is being saved, the next is read and decoded
// (decompressed, mapped through its tables) on a thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/platform_containers.h"

namespace tessaly::platform::containers {

// Wraps `primary` so that a read of at least 64 KiB (and at most 2 MiB) is
// followed by a read of the piece after it on a second, independent open of
// the same container made by `openAgain` (the libraries keep per-handle
// caches, so one handle is never shared between threads). Memory: one piece.
// When the second open fails, or no thread can be started, `primary` is
// returned as it is.
std::unique_ptr<ContainerImage> WithReadAhead(std::unique_ptr<ContainerImage> primary,
                                              const std::function<std::unique_ptr<ContainerImage>()>& openAgain);

}  // namespace tessaly::platform::containers

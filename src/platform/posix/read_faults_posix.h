// pread with the unreadable ranges of SetReadFaults applied.
#pragma once

#include <sys/types.h>

namespace tessaly::platform {

ssize_t ReadWithFaults(int fd, void* buffer, size_t length, off_t offset);

}  // namespace tessaly::platform

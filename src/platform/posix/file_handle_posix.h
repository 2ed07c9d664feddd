// The file descriptor inside a platform::FileHandle, for the POSIX platform
// code only.
#pragma once

#include "platform/platform_file.h"

namespace tessaly::platform {

struct FileHandleAccess {
  static int Fd(const FileHandle& file) { return static_cast<int>(file.native_); }
  static FileHandle Adopt(int fd) {
    FileHandle file;
    file.native_ = fd;
    return file;
  }
};

}  // namespace tessaly::platform

// The Win32 HANDLE inside a platform::FileHandle, for the Windows platform
// code only.
#pragma once

#include <windows.h>

#include "platform/platform_file.h"

namespace tessaly::platform {

struct FileHandleAccess {
  static HANDLE Native(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.native_); }
  static FileHandle Adopt(HANDLE handle) {
    FileHandle file;
    file.native_ = reinterpret_cast<intptr_t>(handle);
    return file;
  }
};

}  // namespace tessaly::platform

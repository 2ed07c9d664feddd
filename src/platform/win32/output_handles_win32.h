// The output layer's int handles on Windows: C runtime file numbers made with
// _open_osfhandle over Win32 handles, so the engine keeps one handle type on
// every system. An open folder also remembers its full path, because names
// inside it are opened by path (Win32 has no openat); the folder is held open
// without delete sharing, so it cannot be renamed or replaced meanwhile.
#pragma once

#include <windows.h>

#include <string>

namespace tessaly::platform {

// The Win32 handle behind a file number, or INVALID_HANDLE_VALUE.
HANDLE NativeOf(int handle);
// Gives `h` a file number (the number then owns it); -1 on failure, with
// `h` closed.
int AdoptNative(HANDLE h);
// The full path of an open output folder; empty when `folder` is none.
std::wstring FolderPath(int folder);

// Volume serial number and file index of an open file: its identity.
bool FileIdentityOf(HANDLE h, DWORD* volume, uint64_t* index);

}  // namespace tessaly::platform

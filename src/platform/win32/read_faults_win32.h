// One positioned ReadFile with the unreadable ranges of SetReadFaults applied.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tessaly::platform {

// Reads up to `length` bytes at `offset` into `buffer`; *got is the count
// read (0 at the end). False with the system's error code when the read
// fails (a bad range fails with ERROR_CRC, as a disk does at a bad sector).
bool ReadWithFaults(HANDLE handle, void* buffer, DWORD length, uint64_t offset, DWORD* got, DWORD* error);

}  // namespace tessaly::platform

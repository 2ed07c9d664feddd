// The operating-system file interface the engine relies on. Only the files
// under src/platform/ include OS headers.
#pragma once

#include <cstdint>
#include <string>

namespace tessaly::platform {

enum class OpenRefusal { None, NotFound, NoPermission, IsDirectory, NotReadableKind, Other };

// Opens an existing regular file or block device for reading only (never
// creates, never writes). Directories, FIFOs, sockets and character devices
// are refused. Returns the handle, or -1 with `refusal` and `why` filled.
int OpenReadOnly(const std::string& path, OpenRefusal* refusal = nullptr, std::string* why = nullptr);
void CloseHandle(int handle);

// One logical positioned read: EINTR is retried and a short read before the
// end is continued. Returns the bytes read (0 at or beyond the end), or -1.
int64_t PositionedRead(int handle, void* buffer, uint64_t length, uint64_t offset);

// Size of an open regular file or block device in bytes.
bool HandleSize(int handle, uint64_t* size);
bool IsBlockDevice(int handle);

// Creates `path` with all missing parents; an existing folder is success.
bool CreateFolders(const std::string& path);

}  // namespace tessaly::platform

// Output files of the engine: saved files, free-space files. Files are created
// new (never overwriting) unless the caller asks for truncation explicitly.
#pragma once

#include <cstdint>
#include <string>

namespace tessaly::platform {

// Creates `path` as a new regular file for reading and writing
// (O_CREAT|O_EXCL: an existing file, folder or link is never reused).
// Returns the handle, or -1 with *exists set when the path is taken and
// *why holding the reason.
int CreateNewFile(const std::string& path, bool* exists = nullptr, std::string* why = nullptr);

// Creates `path`, or truncates the regular file already there (an explicit
// overwrite the caller has been allowed to make). Returns the handle or -1.
int CreateOrTruncateFile(const std::string& path, std::string* why = nullptr);

// Opens an existing regular file or block device for reading and writing
// (never creates, never truncates): the target of an image copy into an
// existing file or onto a disk. Returns the handle or -1.
int OpenExistingForWrite(const std::string& path, std::string* why = nullptr);
// Removes a file; false when it could not be removed.
bool RemoveFile(const std::string& path);

// True when `a` and `b` name the same file or the same block device (a link
// or a second name of it included); false when either does not exist.
bool SameStorage(const std::string& a, const std::string& b);
bool IsBlockDevicePath(const std::string& path);

// Writes all `length` bytes at `offset` (EINTR retried, short writes continued).
bool PositionedWrite(int handle, const void* data, uint64_t length, uint64_t offset, std::string* why = nullptr);
// Writes all `length` bytes at the current position (pipes, terminals).
bool StreamWrite(int handle, const void* data, uint64_t length, std::string* why = nullptr);
// Sets the length of an open file; growing leaves a hole that reads as zeros.
bool SetFileLength(int handle, uint64_t length, std::string* why = nullptr);
// Closes an output handle; false when the data could not be stored.
bool CloseOutput(int handle, std::string* why = nullptr);

// True when anything (file, folder, link, even a dangling one) has this path.
bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);

// True when `handle` is a terminal (progress bars are drawn only there).
bool IsTerminal(int handle);
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// True when writing at `outputPath` (an existing folder, or a file whose
// folder exists) would write onto the device `devicePath` being read: the
// device file itself, a file system on that disk or on one of its
// partitions, or on a loop device backed by that image file.
bool OutputLiesOnDevice(const std::string& outputPath, const std::string& devicePath);

// Longest file name, in bytes, that the target file systems take.
constexpr size_t kMaxNameBytes = 255;

}  // namespace tessaly::platform

// Output files of the engine: saved files, free-space files. Files are created
// new (never overwriting) unless the caller asks for truncation explicitly.
#pragma once

#include <cstdint>
#include <string>

namespace tessaly::platform {

// Output files and folders never follow a symbolic link that lies in them:
// a folder is walked from the target's descriptor, each part opened without
// following links, and files are made new there (or, when an overwrite is
// allowed, reopened only when they are regular files).

// Opens the folder the user named for creating outputs in it (links in the
// path the user gave are followed: that path is the user's choice). -1 on failure.
int OpenOutputFolder(const std::string& path, std::string* why = nullptr);
// Opens folder `name` inside `parent`, creating it when missing (*created
// says so); a link or a file of that name is refused. -1 on failure.
int OpenOrCreateSubfolder(int parent, const std::string& name, bool* created, std::string* why = nullptr);
// True when two open folders lie on the same file system (a folder on
// another one is a mount point, checked on its own).
bool SameFileSystem(int a, int b);
void CloseFolder(int folder);
// Creates `name` in `folder` as a new regular file for reading and writing;
// -1 with *exists set when the name is taken.
int CreateNewFileAt(int folder, const std::string& name, bool* exists = nullptr, std::string* why = nullptr);
// Opens the regular file `name` in `folder` for replacing its contents (or
// creates it); a link, FIFO, device or folder of that name is refused, and
// nothing is truncated (the caller checks the file first).
int OpenFileForReplacingAt(int folder, const std::string& name, std::string* why = nullptr);

// Creates `path`, or empties the regular file already there (an explicit
// overwrite the caller has been allowed to make). Returns the handle or -1.
int CreateOrTruncateFile(const std::string& path, std::string* why = nullptr);
// True when the open `handle` and `path` are the same file.
bool SameFile(int handle, const std::string& path);

// Opens an existing regular file or block device for reading and writing
// (never creates, never truncates): the target of an image copy into an
// existing file or onto a disk. Returns the handle or -1.
int OpenExistingForWrite(const std::string& path, std::string* why = nullptr);
// Removes a file; false when it could not be removed.
bool RemoveFile(const std::string& path);
// Renames `from` to `to`, replacing `to` in one step (a reader sees the old
// file or the new one, never a half-written one).
bool ReplaceFile(const std::string& from, const std::string& to);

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



}  // namespace tessaly::platform

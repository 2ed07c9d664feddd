// What the container readers of the platform share: the library error text,
// the folder rule for parent and extent files, and the read clamp.
#pragma once

#include <cstdint>
#include <string>

namespace tessaly::platform::containers {

std::string InnermostCauses(const std::string& backtrace);

// The text of a libyal error (every container library has the same error
// interface under its own prefix; `backtrace` is its error_backtrace_sprint),
// freed after: `what`, with the two innermost causes the library gave.
template <typename Error, typename Backtrace, typename Free>
std::string LibraryErrorText(Error** error, Backtrace backtrace, Free release, const std::string& what) {
  std::string text;
  if (error != nullptr && *error != nullptr) {
    char buffer[4096] = {};
    if (backtrace(*error, buffer, sizeof buffer) > 0) text = buffer;
    release(error);
  }
  return what + InnermostCauses(text);
}

// " (cause; cause)" from a library backtrace, innermost first, without the
// names of the library's functions; empty when it holds none.
std::string InnermostCauses(const std::string& backtrace);

// The folder of `path` ("." when it names none).
std::string FolderOf(const std::string& path);

// The last component of a file name as an image records it, whether it was
// written with "/" or "\" separators (an image made on Windows names its
// parent "C:\vm\base.vhdx" or ".\base.vhdx").
std::string RecordedBaseName(const std::string& recorded);

// Where the parent or extent file `recorded` (as the image names it) is
// looked for: the folder of `child`, by base name. Empty when the recorded
// name has no usable base name ("", ".", "..").
std::string SiblingPath(const std::string& child, const std::string& recorded);

// `path` made absolute as the device's own path is, so the two compare.
std::string AbsoluteFile(const std::string& path);

// Reads `length` bytes at `offset` of the open file `fd`, going on after a
// short read or an interrupted one; false when the file ends first or a read
// fails.
bool ReadAllAt(int fd, uint8_t* bytes, uint64_t length, uint64_t offset);

// Reads the first `length` bytes of the file `path`; false when it is shorter
// or cannot be read.
bool ReadFileHead(const std::string& path, uint8_t* bytes, size_t length);
// The same for `length` bytes at `offset`.
bool ReadFileAt(const std::string& path, uint8_t* bytes, size_t length, uint64_t offset);

// The size of the file `path`; false when it cannot be told.
bool FileSize(const std::string& path, uint64_t* size);

// True when `path` is an existing regular file.
bool IsRegularFile(const std::string& path);
// True when `path` is an existing regular file or block device: the only
// things opened as part of a device (a FIFO's open would wait for a writer).
bool IsFileOrDisk(const std::string& path);
// True when `path` exists but is neither (a FIFO, socket, folder ...).
bool IsNeitherFileNorDisk(const std::string& path);

// The little-endian 32-bit number at `p`.
inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// The number of bytes of a read of `length` at `offset` that lie inside a
// media of `size` bytes (0 at or beyond its end).
inline uint64_t ClampToMedia(uint64_t length, uint64_t offset, uint64_t size) {
  if (offset >= size) return 0;
  return length < size - offset ? length : size - offset;
}

// Nesting of parent images followed at most; a longer chain (or a loop of
// images naming each other) is refused.
constexpr int kMaxParentDepth = 16;

}  // namespace tessaly::platform::containers

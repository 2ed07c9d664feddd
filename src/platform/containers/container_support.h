// What the container readers of the platform share: the library error text,
// the folder rule for parent and extent files, and the read clamp.
#pragma once

#include <cstdint>
#include <string>

namespace tessaly::platform::containers {

// The text of a libyal error (every container library has the same error
// interface under its own prefix), freed after; `fallback` when none.
template <typename Error, typename Sprint, typename Free>
std::string LibraryErrorText(Error** error, Sprint sprint, Free release, const std::string& fallback) {
  std::string text;
  if (error != nullptr && *error != nullptr) {
    char buffer[1024] = {};
    if (sprint(*error, buffer, sizeof buffer) > 0) text = buffer;
    release(error);
  }
  // The library's messages name its own functions ("libewf_handle_open: ...");
  // the last line says what went wrong.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const size_t line = text.rfind('\n');
  if (line != std::string::npos) text.erase(0, line + 1);
  return text.empty() ? fallback : fallback + " (" + text + ")";
}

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

// True when `path` is an existing regular file.
bool IsRegularFile(const std::string& path);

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

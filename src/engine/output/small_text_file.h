// Reads a small text file (a map written beside an image copy) whole, refusing
// one larger than the caller's bound so a wrong file cannot take the memory.
#pragma once

#include <cstdint>
#include <string>

namespace tessaly {

// False with `why` set when the file cannot be opened or read, or is larger
// than `maxBytes` (then `why` is `tooLargeWhy`).
bool ReadSmallTextFile(const std::string& path, uint64_t maxBytes, const char* tooLargeWhy, std::string* text,
                       std::string* why);

}  // namespace tessaly

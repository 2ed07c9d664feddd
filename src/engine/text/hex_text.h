// The texts of a hex dump row, shared by the command line's `hex` output and
// the desktop program's hex control: the offset in upper-case hex, the bytes
// as two upper-case hex digits and a blank each, and the bytes as characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaly {

// Printable ASCII (0x20 to 0x7E) shows as itself in the character column.
inline bool IsPrintableByte(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

// The offset as upper-case hex, at least `digits` digits wide (zero-padded).
std::string HexOffsetText(uint64_t offset, int digits);
// The smallest digit count (at least `minDigits`) that shows every offset
// below `size`.
int HexOffsetDigits(uint64_t size, int minDigits);
// Each of the `count` bytes as two upper-case hex digits and a blank; a row
// shorter than `rowBytes` is padded with blanks to the width of a full one.
std::string HexByteText(const uint8_t* data, size_t count, size_t rowBytes);
// Each printable byte as itself, every other byte as ".".
std::string HexCharText(const uint8_t* data, size_t count);

}  // namespace tessaly

// Rows of the hex viewer's layout as text: address, 16 bytes as upper-case
// hex each followed by a blank, then the bytes as characters ("." for the
// unprintable); a separator line after every 512 bytes. The texts of each
// column come from the engine's hex helpers (engine/text/hex_text.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaly::cli {

constexpr size_t kHexRowBytes = 16;
constexpr size_t kHexBlockBytes = 512;

// At least 8 hex digits; more when offsets of a device of `deviceSize` bytes need them.
int HexAddressDigits(uint64_t deviceSize);
std::string HexAddress(uint64_t offset, int digits);
// Up to 16 bytes; a short row is padded with blanks.
std::string HexBytes(const uint8_t* data, size_t count);
std::string HexCharacters(const uint8_t* data, size_t count);
std::string HexRow(uint64_t offset, int digits, const uint8_t* data, size_t count);
// The block separator: a line from the left edge to the end of the hex column.
std::string HexSeparator(int digits);

}  // namespace tessaly::cli

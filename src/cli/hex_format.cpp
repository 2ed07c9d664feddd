/*
 * Lays out hex viewer rows by cutting each to kHexRowBytes and leaving the digits and characters
 * to the engine's text helpers.
 */
#include "cli/hex_format.h"

#include <algorithm>

#include "engine/text/hex_text.h"

namespace tessaly::cli {

int HexAddressDigits(uint64_t deviceSize) { return HexOffsetDigits(deviceSize, 8); }

std::string HexAddress(uint64_t offset, int digits) { return HexOffsetText(offset, digits); }

std::string HexBytes(const uint8_t* data, size_t count) {
  return HexByteText(data, std::min(count, kHexRowBytes), kHexRowBytes);
}

std::string HexCharacters(const uint8_t* data, size_t count) {
  return HexCharText(data, std::min(count, kHexRowBytes));
}

std::string HexRow(uint64_t offset, int digits, const uint8_t* data, size_t count) {
  return HexAddress(offset, digits) + " " + HexBytes(data, count) + HexCharacters(data, count);
}

// Address, one blank, then three columns per byte less the last blank: with 8 digits, 8 + 1 + 48 -
// 1 = 56 dashes.
std::string HexSeparator(int digits) {
  return std::string(static_cast<size_t>(digits) + 1 + 3 * kHexRowBytes - 1, '-');
}

}  // namespace tessaly::cli

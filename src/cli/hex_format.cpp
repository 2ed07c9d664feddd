#include "cli/hex_format.h"

#include <cinttypes>
#include <cstdio>

namespace tessaly::cli {

int HexAddressDigits(uint64_t deviceSize) {
  uint64_t last = deviceSize > 0 ? deviceSize - 1 : 0;
  int digits = 1;
  while (last >>= 4) ++digits;
  return digits < 8 ? 8 : digits;
}

std::string HexAddress(uint64_t offset, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*" PRIX64, digits, offset);
  return text;
}

std::string HexBytes(const uint8_t* data, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < kHexRowBytes; ++i) {
    if (i < count) {
      text += kDigits[data[i] >> 4];
      text += kDigits[data[i] & 15];
      text += ' ';
    } else {
      text += "   ";
    }
  }
  return text;
}

std::string HexCharacters(const uint8_t* data, size_t count) {
  std::string text;
  for (size_t i = 0; i < count && i < kHexRowBytes; ++i)
    text += data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '.';
  return text;
}

std::string HexRow(uint64_t offset, int digits, const uint8_t* data, size_t count) {
  return HexAddress(offset, digits) + " " + HexBytes(data, count) + HexCharacters(data, count);
}

std::string HexSeparator(int digits) {
  return std::string(static_cast<size_t>(digits) + 1 + 3 * kHexRowBytes - 1, '-');
}

}  // namespace tessaly::cli

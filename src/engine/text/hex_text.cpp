/*
 * Builds the columns of a hex dump as plain strings, padding offsets and short rows so that
 * successive rows line up.
 */
#include "engine/text/hex_text.h"

#include <algorithm>

namespace tessaly {

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";
}  // namespace

std::string HexOffsetText(uint64_t offset, int digits) {
  // Sixteen digits hold any 64-bit offset. The loop runs at least once, so offset 0 still gives
  // one digit.
  char reversed[16];
  int used = 0;
  do {
    reversed[used++] = kDigits[offset & 15];
    offset >>= 4;
  } while (offset != 0);
  std::string text(static_cast<size_t>(std::max(digits - used, 0)), '0');
  while (used > 0) text += reversed[--used];
  return text;
}

int HexOffsetDigits(uint64_t size, int minDigits) {
  // The width follows the last offset, not the size: 0x100 bytes end at 0xFF and need two digits.
  uint64_t last = size > 0 ? size - 1 : 0;
  int digits = 1;
  while (last >>= 4) ++digits;
  return std::max(digits, minDigits);
}

std::string HexByteText(const uint8_t* data, size_t count, size_t rowBytes) {
  std::string text;
  text.reserve(3 * std::max(count, rowBytes));
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
    text += ' ';
  }
  // The test also keeps the unsigned subtraction from wrapping.
  if (count < rowBytes) text.append(3 * (rowBytes - count), ' ');
  return text;
}

std::string HexCharText(const uint8_t* data, size_t count) {
  std::string text(count, '.');
  for (size_t i = 0; i < count; ++i)
    if (IsPrintableByte(data[i])) text[i] = static_cast<char>(data[i]);
  return text;
}

}  // namespace tessaly

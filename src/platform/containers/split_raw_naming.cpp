/*
 * Converts between piece file names and zero-based piece indexes without touching the file system.
 * FirstSplitPiece derives a naming from the first piece's name; SplitPieceName and SplitPieceIndex
 * then apply it in opposite directions, so the two must agree on base, letter case and first
 * number.
 */
#include "platform/containers/split_raw_naming.h"

namespace tessaly::platform::containers {
namespace {

constexpr size_t kMinWidth = 2;
constexpr size_t kMaxWidth = 6;

bool AllOf(const std::string& text, size_t from, size_t to, char c) {
  for (size_t i = from; i < to; ++i)
    if (text[i] != c) return false;
  return true;
}

}  // namespace

bool FirstSplitPiece(const std::string& name, SplitNaming* naming) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const size_t width = name.size() - dot - 1;
  if (width < kMinWidth || width > kMaxWidth) return false;
  SplitNaming found;
  found.stem = name.substr(0, dot + 1);
  found.width = width;
  const char last = name.back();
  // The last digit is left out of the zero test: 001 gives first = 1, 000 gives first = 0, and 010
  // is refused.
  if (AllOf(name, dot + 1, name.size() - 1, '0') && (last == '0' || last == '1')) {
    found.first = last == '1' ? 1 : 0;
  } else if (AllOf(name, dot + 1, name.size(), 'a') || AllOf(name, dot + 1, name.size(), 'A')) {
    found.letters = true;
    found.upper = last == 'A';
  } else {
    return false;
  }
  *naming = found;
  return true;
}

std::string SplitPieceName(const SplitNaming& naming, uint64_t index) {
  const uint64_t base = naming.letters ? 26 : 10;
  // No piece number past the largest one: index + first must not wrap round.
  if (!naming.letters && index > UINT64_MAX - naming.first) return {};
  uint64_t value = naming.letters ? index : index + naming.first;
  std::string suffix(naming.width, ' ');
  for (size_t i = naming.width; i-- > 0;) {
    const uint64_t digit = value % base;
    suffix[i] = static_cast<char>(naming.letters ? (naming.upper ? 'A' : 'a') + digit : '0' + digit);
    value /= base;
  }
  // A remainder means the number needs more characters than the width: index 999 with first = 1
  // and width 3 is 1000, which leaves 1.
  if (value != 0) return {};
  return naming.stem + suffix;
}

bool SplitPieceIndex(const SplitNaming& naming, const std::string& name, uint64_t* index) {
  if (name.size() != naming.stem.size() + naming.width || name.compare(0, naming.stem.size(), naming.stem) != 0)
    return false;
  const uint64_t base = naming.letters ? 26 : 10;
  const char zero = naming.letters ? (naming.upper ? 'A' : 'a') : '0';
  uint64_t value = 0;
  for (size_t i = naming.stem.size(); i < name.size(); ++i) {
    const int digit = name[i] - zero;
    if (digit < 0 || static_cast<uint64_t>(digit) >= base) return false;
    value = value * base + static_cast<uint64_t>(digit);
  }
  if (!naming.letters) {
    // With first = 1, a name ending in 000 is no piece; without this test the subtraction would
    // wrap round to a huge index.
    if (value < naming.first) return false;
    value -= naming.first;
  }
  *index = value;
  return true;
}

}  // namespace tessaly::platform::containers

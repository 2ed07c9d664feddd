/*
 * Turns raw identity bytes of a disk into plain text. DecodeIdentityText tries the input as
 * hexadecimal pairs first and falls back to its leading printable characters, then swaps and trims
 * as asked. AtaIdentifySerial works apart from it, on a binary identify block with a fixed layout.
 */
#include "platform/disk_identity_text.h"

namespace tessaly::platform {
namespace {

bool IsPrintable(unsigned char c) { return c >= 0x20 && c < 0x7F; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `raw` as hexadecimal pairs; false when it is not such a text (every pair
// is looked at, also after a zero byte, which ends the decoded text).
bool DecodeHexPairs(std::string_view raw, std::string* out) {
  bool ended = false;
  for (size_t i = 0; i < raw.size(); i += 2) {
    // A blank stands for the digit 0, so two blanks make a zero byte. An odd length fails, because
    // the missing digit is no hexadecimal value.
    const char a = raw[i] == ' ' ? '0' : Lower(raw[i]);
    const char b = i + 1 < raw.size() ? (raw[i + 1] == ' ' ? '0' : Lower(raw[i + 1])) : '\0';
    const int high = HexValue(a), low = HexValue(b);
    if (high < 0 || low < 0) return false;
    const auto byte = static_cast<unsigned char>(high * 16 + low);
    if (byte == 0) {
      ended = true;
      continue;
    }
    if (!IsPrintable(byte)) return false;
    if (!ended) out->push_back(static_cast<char>(byte));
  }
  return true;
}

}  // namespace

std::string TrimSpace(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string DecodeIdentityText(std::string_view raw, bool swapPairs) {
  std::string text;
  if (!DecodeHexPairs(raw, &text)) {
    // A failed decode may have left characters behind: "41zz" has already added "A".
    text.clear();
    for (char c : raw) {
      if (!IsPrintable(static_cast<unsigned char>(c))) break;
      text.push_back(c);
    }
  }
  // "BADC" becomes "ABCD"; an odd last character stays put. Trimming must come after, since
  // removing a leading blank would shift the pairs.
  if (swapPairs)
    for (size_t i = 0; i + 1 < text.size(); i += 2) std::swap(text[i], text[i + 1]);
  return TrimSpace(text);
}

std::string AtaIdentifySerial(std::string_view identify) {
  if (identify.size() < 40) return {};
  std::string serial;
  // Each word holds its first character in the higher byte, so bytes 21, 20, 23, 22 and so on up
  // to 39, 38 are taken, hence the 40-byte minimum.
  for (size_t word = 10; word < 20; ++word) {
    serial.push_back(identify[word * 2 + 1]);
    serial.push_back(identify[word * 2]);
  }
  // A zero byte ends the text; trailing blanks are padding.
  const size_t zero = serial.find('\0');
  if (zero != std::string::npos) serial.resize(zero);
  while (!serial.empty() && serial.back() == ' ') serial.pop_back();
  return serial;
}

}  // namespace tessaly::platform

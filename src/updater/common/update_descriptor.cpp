/*
 * Extracts one product's version number from the INI text of the update descriptor.
 * LatestVersionFromDescriptor walks the lines once, looks for the section "[ID=n]" and gives its
 * "Version" value to ParseNumber. For product 1, "[ID=1]" followed by "Version=125" yields 125; 0
 * means that no usable version was found.
 */
#include "updater/common/update_descriptor.h"

#include <string>

namespace tessaly::update {

namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Reads the leading digits and ignores what follows, so "125 beta" gives 125, and text without
// leading digits gives 0.
uint32_t ParseNumber(std::string_view value) {
  value = Trim(value);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  uint64_t number = 0;
  size_t digits = 0;
  while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') {
    number = number * 10 + static_cast<uint64_t>(value[digits] - '0');
    // Checked after each digit, so the 64-bit sum cannot wrap; 4294967296 is already rejected.
    if (number > UINT32_MAX) return 0;
    ++digits;
  }
  return digits ? static_cast<uint32_t>(number) : 0;
}

}  // namespace

uint32_t LatestVersionFromDescriptor(std::string_view text, uint32_t productId) {
  // A UTF-8 byte order mark would otherwise hide the "[" of a header on the first line.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::string wanted = "ID=" + std::to_string(productId);
  bool inSection = false;
  bool sectionSeen = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    // The last line may lack a newline; the rest is then consumed whole, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // A header without "]" is skipped and does not end the current section.
      if (close == std::string_view::npos) continue;
      if (inSection) return 0;  // the key was not in the first matching section
      inSection = !sectionSeen && SameIgnoringCase(Trim(line.substr(1, close - 1)), wanted);
      sectionSeen = sectionSeen || inSection;
      continue;
    }
    if (!inSection) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (SameIgnoringCase(Trim(line.substr(0, equals)), "Version")) return ParseNumber(line.substr(equals + 1));
  }
  return 0;
}

}  // namespace tessaly::update

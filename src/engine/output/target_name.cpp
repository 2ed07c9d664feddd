/*
 * Turns UTF-16 node names into single UTF-8 path components. MakeTargetName repairs or refuses a
 * damaged name first, converts it, and only then applies the length limit, which counts UTF-8
 * bytes and not characters. VariantName builds on such a component, and both shorten through
 * FitName, so a cut never splits a character.
 */
#include "engine/output/target_name.h"

#include "engine/text/text_convert.h"
#include "engine/util/limits.h"

namespace tessaly {

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Walks the name and calls `f(index)` for every unit that must be replaced.
template <typename F>
void ForEachDamagedUnit(std::u16string_view name, F f) {
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (IsHighSurrogate(c) && i + 1 < name.size() && IsLowSurrogate(name[i + 1])) {
      ++i;  // a proper pair is one character
      continue;
    }
    if (IsHighSurrogate(c) || IsLowSurrogate(c) || IsDamagedNameUnit(c)) f(i);
  }
}

// Length of the longest prefix of `text` of at most `limit` bytes that ends on
// a UTF-8 character boundary.
size_t Utf8Prefix(std::string_view text, size_t limit) {
  // Past this test text[limit] exists, so the loop may look at the first byte left out. While that
  // is a continuation byte the cut would split a character, so it moves back: for bytes 61 C3 A9
  // and limit 2 the result is 1.
  if (text.size() <= limit) return text.size();
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

bool IsDamagedNameUnit(char16_t c) {
  switch (c) {
    case u'/': case u'\\': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
      return true;
    default:
      return c < 0x20 || c == 0x7F;
  }
}

bool IsDamagedName(std::u16string_view name) {
  bool damaged = false;
  ForEachDamagedUnit(name, [&](size_t) { damaged = true; });
  return damaged;
}

std::u16string RepairName(std::u16string name) {
  // One unit replaces one unit, so the length, the indexes and the view being walked stay valid
  // while the string changes.
  ForEachDamagedUnit(name, [&](size_t i) { name[i] = u'#'; });
  return name;
}

std::string FitName(std::string_view base, std::string_view tag, std::string_view extension, size_t limit) {
  if (base.size() + tag.size() + extension.size() <= limit)
    return std::string(base) + std::string(tag) + std::string(extension);
  // Strictly less, so at least one byte is left for the base. With limit 10, "abcdefgh", "#0" and
  // ".txt" become "abcd#0.txt".
  if (tag.size() + extension.size() < limit) {
    size_t keep = Utf8Prefix(base, limit - tag.size() - extension.size());
    // Nothing is kept when the base is empty or its first character is wider than the room left;
    // the whole name is then shortened below.
    if (keep > 0) return std::string(base.substr(0, keep)) + std::string(tag) + std::string(extension);
  }
  // No room for the extension: shorten the whole name.
  std::string whole = std::string(base) + std::string(extension);
  size_t keep = tag.size() < limit ? Utf8Prefix(whole, limit - tag.size()) : 0;
  return whole.substr(0, keep) + std::string(tag);
}

TargetName MakeTargetName(const std::u16string& name, bool repair) {
  TargetName out;
  out.shown = WideToUtf8(name);
  std::u16string use = name;
  if (IsDamagedName(use)) {
    if (!repair) {
      out.reason = "damaged name (not repaired)";
      out.damaged = true;
      return out;
    }
    use = RepairName(std::move(use));
  }
  // After the checks above the name holds no unpaired surrogate, so the
  // conversion is exact.
  std::string utf8 = WideToUtf8(use);
  // Tested after the repair, on the final text: these names would mean the folder itself or its
  // parent, or nothing.
  if (utf8.empty() || utf8 == "." || utf8 == "..") {
    out.reason = "name cannot be a file name";
    return out;
  }
  if (utf8.size() > limits::kNameBytes) {
    size_t dot = utf8.rfind('.');
    std::string_view whole(utf8);
    // A name whose only dot comes first has no base to shorten, so it is cut as a whole.
    if (dot == std::string::npos || dot == 0)
      utf8 = FitName(whole, "", "", limits::kNameBytes);
    else
      utf8 = FitName(whole.substr(0, dot), "", whole.substr(dot), limits::kNameBytes);
  }
  out.ok = true;
  out.component = std::move(utf8);
  return out;
}

// Splits at the last dot only, so "a.tar.gz" with n = 0 gives "a.tar#0.gz". A leading dot counts
// too: ".profile" gives "#0.profile".
std::string VariantName(const std::string& component, uint32_t n) {
  const std::string tag = "#" + std::to_string(n);
  const size_t dot = component.rfind('.');
  std::string_view whole(component);
  if (dot == std::string::npos) return FitName(whole, tag, "", limits::kNameBytes);
  return FitName(whole.substr(0, dot), tag, whole.substr(dot), limits::kNameBytes);
}

}  // namespace tessaly

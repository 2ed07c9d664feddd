#include "engine/text/display_text.h"

namespace tessaly {

namespace {

// Length of the well-formed UTF-8 character at the start of `s` (1 to 4), or
// 0 when it is not one (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, or a cut-off sequence).
size_t CharLength(std::string_view s, char32_t* code) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  size_t n = 0;
  char32_t c = 0;
  char32_t lowest = 0;
  if ((lead & 0xE0) == 0xC0) {
    n = 2, c = lead & 0x1F, lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, c = lead & 0x0F, lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, c = lead & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i) & 0x3F);
  }
  if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *code = c;
  return n;
}

// C0 and C1 controls, and the bidirectional marks, embeddings, overrides
// and isolates: a name holding U+202E would show the rest of a terminal line
// (another name, a size) reversed.
bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string DisplayText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t code = 0;
    const size_t n = CharLength(utf8.substr(i), &code);
    if (n == 0) {
      out += '?';
      ++i;
    } else if (IsControl(code)) {
      out += '?';
      i += n;
    } else {
      out.append(utf8.data() + i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace tessaly

/*
 * Converts text between UTF-8, UTF-16 and a named ANSI code page. UTF-8 is the middle form: ANSI
 * bytes become UTF-8 first, through the platform converter unless they are plain ASCII, and
 * Utf8ToWide then makes UTF-16 of them. The code page name is the only shared state; a mutex
 * guards it, and it is filled from the environment or a default when first needed.
 */
#include "engine/text/text_convert.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform_text.h"

namespace tessaly {

std::u16string Utf8ToWide(std::string_view s) {
  std::u16string out;
  // Enough for any input: one to three bytes give at most one unit and four bytes at most two, so
  // the string never regrows.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // These defaults stand for a stray continuation byte or a sequence cut off by the end: one
    // U+FFFD for one byte consumed, so the loop always advances.
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      n = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      n = 3;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      n = 4;
    }
    i += n;
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      // U+1F600 leaves 0xF600 here; its top bits 0x3D give 0xD83D and its low ten bits 0x200 give
      // 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else if (cp > 0x10FFFF) {
      // Four-byte forms can encode values up to 0x1FFFFF, but a surrogate pair reaches only
      // U+10FFFF.
      out.push_back(u'\uFFFD');
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

static void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Utf8ToUtf16LeBytes(std::string_view utf8) {
  const std::u16string wide = Utf8ToWide(utf8);
  std::string bytes;
  bytes.reserve(wide.size() * 2);
  for (char16_t c : wide) {
    // Splitting by value puts the low byte first on any host; no byte order mark is added.
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

std::string WideToUtf8(std::u16string_view w) {
  std::string out;
  out.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    uint32_t c = w[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      // The low half was used up with the high one; without this step it would be taken as
      // unpaired and add a U+FFFD.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Uses the pairing test of WideToUtf8, so true means that function would replace at least one
// unit.
bool HasUnpairedSurrogate(std::u16string_view w) {
  for (size_t i = 0; i < w.size(); ++i) {
    char16_t c = w[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
        ++i;
        continue;
      }
      return true;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return true;
  }
  return false;
}

namespace {
std::mutex g_codePageMutex;
std::string g_codePage;

// Returns a copy, so the conversion runs without holding the lock. An empty name counts as not
// chosen yet, and an empty variable counts as unset.
std::string CurrentCodePage() {
  std::lock_guard<std::mutex> lock(g_codePageMutex);
  if (g_codePage.empty()) {
    const char* env = std::getenv("TESSALY_CODEPAGE");
    g_codePage = (env && *env) ? env : "CP936";
  }
  return g_codePage;
}
}  // namespace

void SetAnsiCodePage(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_codePageMutex);
  g_codePage = name;
}

bool IsKnownCodePage(const std::string& name) { return platform::IsKnownCodePage(name); }

std::u16string AnsiToWide(const char* bytes, size_t length) {
  if (bytes == nullptr) return {};
  if (length == std::string::npos) length = std::strlen(bytes);
  std::string utf8 = AnsiToUtf8(std::string_view(bytes, length));
  return Utf8ToWide(utf8);
}

std::string AnsiToUtf8(std::string_view bytes) {
  // Plain ASCII needs no converter.
  bool ascii = true;
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  if (ascii) return std::string(bytes);
  return platform::CodePageToUtf8(bytes, CurrentCodePage());
}

}  // namespace tessaly

// Code-page conversion through iconv.
#include <iconv.h>

#include <cerrno>
#include <vector>

#include "platform/platform_text.h"

namespace tessaly::platform {
namespace {

// Length of the well-formed UTF-8 sequence at `s[i]` (shortest form, no
// surrogates, at most U+10FFFF), or 0.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  const size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  uint32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// iconv's UTF-8 reader still takes the old five- and six-byte forms and
// copies them out, so a "UTF-8" code page could hand on bytes that are not
// UTF-8. Each byte that starts no well-formed sequence becomes U+FFFD, as an
// undecodable byte does.
std::string WellFormedUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8SequenceLength(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace

bool IsKnownCodePage(const std::string& codePage) {
  if (codePage.empty()) return false;
  iconv_t converter = iconv_open("UTF-8", codePage.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(converter);
  return true;
}

std::string CodePageToUtf8(std::string_view bytes, const std::string& codePage) {
  // One converter per thread and code page; iconv_open is not cheap.
  thread_local std::string cachedName;
  thread_local iconv_t cached = reinterpret_cast<iconv_t>(-1);
  if (cachedName != codePage || cached == reinterpret_cast<iconv_t>(-1)) {
    if (cached != reinterpret_cast<iconv_t>(-1)) iconv_close(cached);
    cached = iconv_open("UTF-8", codePage.c_str());
    cachedName = codePage;
  }
  std::string out;
  if (cached == reinterpret_cast<iconv_t>(-1)) {
    for (char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80) out.push_back(c);
      else out += "\xEF\xBF\xBD";
    }
    return out;
  }
  iconv(cached, nullptr, nullptr, nullptr, nullptr);
  std::vector<char> buffer(bytes.size() * 4 + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    size_t r = iconv(cached, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), static_cast<size_t>(outPtr - buffer.data()));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // An invalid or truncated sequence: one replacement, skip one byte.
      out += "\xEF\xBF\xBD";
      ++in;
      --inLeft;
      iconv(cached, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return WellFormedUtf8(out);
}

}  // namespace tessaly::platform

// Code-page conversion through iconv.
#include <iconv.h>

#include <cerrno>
#include <vector>

#include "platform/platform_text.h"

namespace tessaly::platform {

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
  return out;
}

}  // namespace tessaly::platform

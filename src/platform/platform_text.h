// Conversion of texts in a named code page (FAT short names, ANSI texts).
#pragma once

#include <string>
#include <string_view>

namespace tessaly::platform {

// `bytes` in the code page `codePage` (e.g. "CP936") as UTF-8. Each invalid
// or truncated sequence becomes one U+FFFD. When the system does not know
// the code page, ASCII bytes are kept and every other byte becomes U+FFFD.
std::string CodePageToUtf8(std::string_view bytes, const std::string& codePage);
// True when the system can convert from the code page `codePage`.
bool IsKnownCodePage(const std::string& codePage);

}  // namespace tessaly::platform

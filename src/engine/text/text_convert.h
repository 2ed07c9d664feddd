// Text conversion between UTF-8 (the program's own texts), UTF-16 (names read
// from disk, kept lossless) and the ANSI code page (FAT short names).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly {

std::u16string Utf8ToWide(std::string_view utf8);
// Unpaired surrogates become U+FFFD: for display only.
std::string WideToUtf8(std::u16string_view wide);
bool HasUnpairedSurrogate(std::u16string_view wide);
// UTF-8 as the bytes of UTF-16LE, the form the saved log and the layout
// files are written in.
std::string Utf8ToUtf16LeBytes(std::string_view utf8);

// The ANSI code page for short names and other ANSI texts: a setting,
// default "CP936", overridden by TESSALY_CODEPAGE or SetAnsiCodePage.
void SetAnsiCodePage(const std::string& name);
// True when texts in that code page can be converted on this system.
bool IsKnownCodePage(const std::string& name);
// Bytes of the ANSI code page to wide text; `length` bytes, or up to the first
// zero when length is npos. Undecodable bytes become U+FFFD.
std::u16string AnsiToWide(const char* bytes, size_t length = std::string::npos);
std::string AnsiToUtf8(std::string_view bytes);

}  // namespace tessaly

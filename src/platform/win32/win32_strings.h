// UTF-8 texts of the program to and from the UTF-16 texts of the Win32 API,
// and the system's text for an error code. Windows platform code only.
#pragma once

#include <windows.h>

#include <string>

namespace tessaly::platform {

// Unpaired surrogates and invalid bytes become U+FFFD.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8(const wchar_t* text, size_t length);

// A path for the wide Win32 calls: UTF-16, forward slashes turned into
// backslashes, and a long absolute path given the "\\?\" prefix so it is not
// cut at MAX_PATH. Device paths ("\\.\PhysicalDrive0") pass unchanged.
std::wstring WidePath(const std::string& path);

// The system's message for `error` (trailing line break removed), or
// "error N" when it has none.
std::string ErrorText(DWORD error);

}  // namespace tessaly::platform

/*
 * Converts text between UTF-8 and UTF-16 and builds on that for paths and error messages. Each
 * conversion calls the system twice, first to measure and then to fill a string of exactly that
 * size. Empty input returns early, because the system calls treat a zero length as an error.
 */
#include "platform/win32/win32_strings.h"

#include <vector>

namespace tessaly::platform {

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

// `length` counts UTF-16 units, and the text needs no terminating null.
std::string WideToUtf8(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  const int size = static_cast<int>(length);
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string WideToUtf8(const std::wstring& text) { return WideToUtf8(text.data(), text.size()); }

std::wstring WidePath(const std::string& path) {
  std::wstring wide = Utf8ToWide(path);
  // "\\.\" and "\\?\" paths are already in the form the system takes.
  if (wide.rfind(L"\\\\.\\", 0) == 0 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  // This must come before the prefix is added: behind "\\?\" the system no longer turns forward
  // slashes into backslashes.
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  const bool driveAbsolute = wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\';
  // Below MAX_PATH less room for an 8.3 name, the plain form works everywhere.
  if (driveAbsolute && wide.size() >= 248) return L"\\\\?\\" + wide;
  return wide;
}

// The system allocates the message buffer, so it is copied into `text` first and then released
// with LocalFree.
std::string ErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = WideToUtf8(buffer, n);
  if (buffer != nullptr) ::LocalFree(buffer);
  // Final full stops and spaces go too: "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text.empty() ? "error " + std::to_string(error) : text;
}

}  // namespace tessaly::platform

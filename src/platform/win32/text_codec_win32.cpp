// Code-page conversion through the system's own tables
// (MultiByteToWideChar): Windows has no iconv, and its tables are the ones the
// original program read its ANSI texts with.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/platform_text.h"
#include "platform/win32/win32_strings.h"

namespace tessaly::platform {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The Windows code page number of a name as iconv spells it ("CP936",
// "GBK", "UTF-8", "ISO-8859-1", ...) or as a bare number; 0 when unknown.
UINT CodePageNumber(const std::string& name) {
  const std::string n = Upper(name);
  struct Alias {
    const char* name;
    UINT number;
  };
  static const Alias kAliases[] = {
      {"UTF-8", CP_UTF8},     {"UTF8", CP_UTF8},         {"GBK", 936},         {"GB2312", 936},
      {"BIG5", 950},          {"SHIFT_JIS", 932},        {"SHIFT-JIS", 932},   {"SJIS", 932},
      {"EUC-KR", 949},        {"UHC", 949},              {"ASCII", 20127},     {"US-ASCII", 20127},
      {"LATIN1", 28591},      {"ISO-8859-1", 28591},     {"ISO8859-1", 28591}, {"ISO-8859-2", 28592},
      {"ISO-8859-5", 28595},  {"ISO-8859-15", 28605},    {"KOI8-R", 20866},    {"GB18030", 54936},
  };
  for (const Alias& a : kAliases)
    if (n == a.name) return a.number;
  std::string digits = n;
  for (const char* prefix : {"CP", "WINDOWS-", "IBM"})
    if (digits.rfind(prefix, 0) == 0) {
      digits = digits.substr(std::char_traits<char>::length(prefix));
      break;
    }
  if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return 0;
  const UINT number = static_cast<UINT>(std::strtoul(digits.c_str(), nullptr, 10));
  return number != 0 && ::IsValidCodePage(number) ? number : 0;
}

// Converts `bytes` strictly: false when any sequence is invalid.
bool ConvertStrict(UINT codePage, const char* bytes, int size, std::wstring* out) {
  const int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
  if (n <= 0) return false;
  out->assign(static_cast<size_t>(n), L'\0');
  return ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, size, out->data(), n) == n;
}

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

std::string WellFormedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8SequenceLength(text, i);
    if (n == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

bool IsKnownCodePage(const std::string& codePage) { return CodePageNumber(codePage) != 0; }

std::string CodePageToUtf8(std::string_view bytes, const std::string& codePage) {
  const UINT number = CodePageNumber(codePage);
  std::string out;
  if (number == 0) {
    for (char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80) out.push_back(c);
      else out += kReplacement;
    }
    return out;
  }
  if (number == CP_UTF8) return WellFormedUtf8(bytes);
  std::wstring wide;
  if (bytes.empty()) return out;
  // Most texts are valid: one call converts them whole.
  if (ConvertStrict(number, bytes.data(), static_cast<int>(bytes.size()), &wide)) return WideToUtf8(wide);
  // Otherwise character by character: a lead byte with its trail byte, or a
  // single byte; each sequence the table refuses becomes one U+FFFD and
  // the walk goes on at its next byte.
  CPINFO info{};
  const bool doubleByte = ::GetCPInfo(number, &info) && info.MaxCharSize == 2;
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<BYTE>(bytes[i]);
    size_t length = doubleByte && ::IsDBCSLeadByteEx(number, lead) ? 2 : 1;
    if (i + length > bytes.size()) length = 0;  // a lead byte cut off at the end
    if (length != 0 && ConvertStrict(number, bytes.data() + i, static_cast<int>(length), &wide)) {
      out += WideToUtf8(wide);
      i += length;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

}  // namespace tessaly::platform

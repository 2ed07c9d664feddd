/*
 * Converts between entry names and the escaped text of a PATH. Escaping lets a name contain "/"
 * without being split there.
 */
#include "cli/tree_path.h"

namespace tessaly::cli {

std::string EscapePathName(std::u16string_view name) {
  const std::string utf8 = WideToUtf8(name);
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    if (c == '%')
      out += "%25";
    else if (c == '/')
      out += "%2F";
    else
      out += c;
  }
  return out;
}

std::string ChildPath(const std::string& parent, std::u16string_view name) {
  return parent.empty() ? EscapePathName(name) : parent + "/" + EscapePathName(name);
}

std::vector<std::u16string> SplitPath(std::string_view path) {
  std::vector<std::u16string> names;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) names.push_back(Utf8ToWide(current));
    current.clear();
  };
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '/') {
      // Only a literal "/" ends a name: "a%2Fb/c" gives "a/b" and "c".
      flush();
    } else if (c == '%' && i + 2 < path.size() && path[i + 1] == '2' &&
               (path[i + 2] == '5' || path[i + 2] == 'F' || path[i + 2] == 'f')) {
      current += path[i + 2] == '5' ? '%' : '/';
      // Skips the two digits just decoded. Decoded text is not scanned again, so "%252F" yields
      // "%2F", not "/".
      i += 2;
    } else {
      current += c;
    }
  }
  flush();
  return names;
}

}  // namespace tessaly::cli

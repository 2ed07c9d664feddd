/*
 * Replaces characters that Windows forbids in file names one for one, so the length stays the
 * same; separators are replaced too, so pass a single name, not a path.
 */
#include "engine/text/safe_name.h"

namespace tessaly {

template <typename Ch>
static bool IsUnsafe(Ch c) {
  switch (c) {
    case '/': case '*': case '?': case '<': case '>': case '"': case '|': case '\\': case ':':
      return true;
    default:
      return false;
  }
}

std::u16string SafeFileName(std::u16string name) {
  for (auto& c : name)
    if (IsUnsafe(c)) c = u'#';
  return name;
}

std::string SafeFileName(std::string name) {
  for (auto& c : name)
    if (IsUnsafe(c)) c = '#';
  return name;
}

}  // namespace tessaly

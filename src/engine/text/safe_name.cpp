#include "engine/text/safe_name.h"

#include "platform/platform_file.h"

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

bool CreateFolder(const std::string& folder, const std::string& name) {
  if (name.empty()) return platform::CreateFolders(folder);
  if (name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return false;
  return platform::CreateFolders(folder + "/" + name);
}

}  // namespace tessaly

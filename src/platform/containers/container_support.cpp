#include "platform/containers/container_support.h"

#include <sys/stat.h>

namespace tessaly::platform::containers {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string RecordedBaseName(const std::string& recorded) {
  const size_t cut = recorded.find_last_of("/\\");
  std::string base = cut == std::string::npos ? recorded : recorded.substr(cut + 1);
  // A recorded name may carry the NUL padding of its field.
  const size_t nul = base.find('\0');
  if (nul != std::string::npos) base.resize(nul);
  return base;
}

std::string SiblingPath(const std::string& child, const std::string& recorded) {
  const std::string base = RecordedBaseName(recorded);
  if (base.empty() || base == "." || base == "..") return {};
  return FolderOf(child) + "/" + base;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace tessaly::platform::containers

#pragma once
#include <string>

namespace tessaly {
// Each / * ? < > " | \ : in a name becomes "#".
std::u16string SafeFileName(std::u16string name);
std::string SafeFileName(std::string name);
// "%s/%s" of folder and name, created with all missing parents; an existing
// folder is success. A name holding a separator, NUL, "." or ".." is refused.
bool CreateFolder(const std::string& folder, const std::string& name);
}  // namespace tessaly

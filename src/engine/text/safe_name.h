#pragma once
#include <string>

namespace tessaly {
// Each / * ? < > " | \ : in a name becomes "#".
std::u16string SafeFileName(std::u16string name);
std::string SafeFileName(std::string name);
}  // namespace tessaly

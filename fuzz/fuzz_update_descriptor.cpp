// The update descriptor "Tessaly.ini" as the update server sends it: byte 0
// picks the product identifier (0 to 255), the rest is the descriptor text.
// Traps: a version read from a text that does not hold the section and key
// literally, or a number that differs from the digits it came from.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/common/update_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > tessaly::update::kDescriptorMaxBytes) return 0;
  const uint32_t productId = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const uint32_t version = tessaly::update::LatestVersionFromDescriptor(text, productId);
  if (version != 0) {
    // A version can only come from a text that names a section and a key,
    // and holds the number's digits.
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower.find("id=") == std::string::npos || lower.find("version") == std::string::npos ||
        text.find(std::to_string(version)) == std::string_view::npos)
      std::abort();
  }
  // Reading is deterministic.
  if (tessaly::update::LatestVersionFromDescriptor(text, productId) != version) std::abort();
  return 0;
}

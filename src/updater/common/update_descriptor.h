// The update descriptor "Tessaly.ini": an INI text whose section
// "ID=<product identifier>" names the latest version in its key "Version".
#pragma once

#include <cstdint>
#include <string_view>

namespace tessaly::update {

// The descriptor is a few lines; anything longer is not one.
constexpr uint64_t kDescriptorMaxBytes = 64 * 1024;

// "Version" of section "ID=<productId>" as an unsigned number; 0 when the
// section or key is missing, or the value is not a number that fits 32 bits.
// Section and key names compare without regard to case, as INI readers do;
// the first matching section and key count.
uint32_t LatestVersionFromDescriptor(std::string_view text, uint32_t productId);

}  // namespace tessaly::update

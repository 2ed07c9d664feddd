// CRC-32C (Castagnoli), the checksum of ext4 metadata and of the jbd2
// journal's checksum versions 2 and 3.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaly {

// Continues a CRC-32C over `length` bytes from the running value `crc`,
// without the final inversion: ext4 seeds it with ~0 (or a volume seed) and
// stores the raw register.
uint32_t Crc32cUpdate(uint32_t crc, const void* data, size_t length);

}  // namespace tessaly

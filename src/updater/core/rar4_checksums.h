// The data checksums a RAR 4 archive records for its file entries.
// libarchive does not compare a stored (uncompressed) entry's data with the
// checksum its header records, so a package damaged before it was signed
// would install damaged files; the unpacking compares them itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaly::update {

struct Rar4FileChecksum {
  uint64_t unpackedSize = 0;
  uint32_t crc32 = 0;  // of the entry's unpacked data
};

// The file headers of the RAR 4 archive at `path`, in archive order (the
// order libarchive gives its entries in). False when the file is not a
// RAR 4 archive or its block list is damaged.
bool ReadRar4FileChecksums(const std::string& path, std::vector<Rar4FileChecksum>* files);

// The CRC-32 (the polynomial of zip and RAR) of `size` bytes, continuing `crc`.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

}  // namespace tessaly::update

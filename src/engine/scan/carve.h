// File-type carving: finds files by the signature at the start of a sector,
// independently of any file system, and lists them in the device's
// carvedFiles with a "FILETYPE" pseudo-partition for the carved range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "engine/device/device_info.h"
#include "engine/device/file_types.h"
#include "engine/scan/scan_result.h"

namespace tessaly {

// The carver reads 2 MiB chunks into one buffer with a 4 KiB margin, so a
// signature test at the last sector of a chunk can look past the chunk end.
constexpr uint32_t kCarveChunkBytes = 2 * 1024 * 1024;
constexpr uint32_t kCarveMarginBytes = 4096;
constexpr uint32_t kCarveBufferBytes = kCarveChunkBytes + kCarveMarginBytes;
// The farthest a signature test reads from a sector start: ZIP looks for a
// second local header at 0x1E + up to 1024 bytes of name.
constexpr size_t kCarveLookAhead = 0x1E + 1024 + 4;
static_assert(kCarveLookAhead <= kCarveMarginBytes, "the margin must hold every look-ahead");

constexpr uint32_t kNoFileType = UINT32_MAX;

// Bit i set = FileTypeId i chosen.
using FileTypeMask = uint32_t;
FileTypeMask FileTypeMaskOf(const FileTypeSelection& selection);

// Tests one sector start against the chosen signatures in the fixed order
// (ascending id); the first that matches wins. `sector` must have at least
// kCarveLookAhead readable bytes. Returns the type, or kNoFileType, and the
// size the header records (0 when it records none) in *size.
uint32_t MatchSignature(const uint8_t* sector, FileTypeMask mask, uint64_t* size);

// Tests every sector start below `testBytes` (step `sectorSize`) of `buffer`,
// which must hold testBytes + kCarveLookAhead bytes, and inserts the hits
// under baseOffset + position; an offset already present keeps its hit.
void CarveSectors(const uint8_t* buffer, size_t testBytes, uint32_t sectorSize, uint64_t baseOffset, FileTypeMask mask,
                  std::map<uint64_t, CarvedFileHit>& hits);

enum class CarveStatus { Done, Cancelled, DeviceNotOpened };

// Carves the context's partition (or, with none, the whole device) for the
// chosen types. Hits go into the device's carvedFiles; a "FILETYPE"
// pseudo-partition for the range is appended after every run that could open
// the device, also a cancelled one. Progress: the number of whole chunks as
// the range, the index of each finished chunk as the position.
CarveStatus CarveFileTypes(const ScanContext& context, const FileTypeSelection& selection);

}  // namespace tessaly

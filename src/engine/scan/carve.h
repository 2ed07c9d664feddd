// File-type carving: finds files by the signature at the start of a sector,
// independently of any file system, and lists them in the device's
// carvedFiles with a carved-files pseudo-partition for the carved range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "engine/device/device_info.h"
#include "engine/device/file_types.h"
#include "engine/scan/carve_walk_reader.h"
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

// Bit i set = carved type id i chosen (the table's ids and the extended ones).
using FileTypeMask = uint64_t;
FileTypeMask FileTypeMaskOf(const FileTypeSelection& selection);
// With `extended` off, the extended ids are left out.
FileTypeMask CarvedTypeMaskOf(const CarvedTypeSelection& selection, bool extended);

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

// How a carving run tests its sectors: the chosen types, whether the
// extended set is on, and the reader the size walks use. With a reader, each
// new hit records the size its structure gives (0 when the structure cannot
// be followed to its end) in place of the header's; the extended set needs
// one, as it checks every candidate by its structure.
struct CarveRules {
  FileTypeMask mask = 0;
  bool extended = false;
  WalkReader* reader = nullptr;
};
void CarveSectors(const uint8_t* buffer, size_t testBytes, uint32_t sectorSize, uint64_t baseOffset,
                  const CarveRules& rules, std::map<uint64_t, CarvedFileHit>& hits);

// The extended set's test of one sector start at absolute offset `at`
// (see carve_extended.cpp): the type and its size, or kNoFileType.
uint32_t MatchExtended(const uint8_t* sector, FileTypeMask mask, WalkReader& reader, uint64_t at, uint64_t* size);
// The raw-photo kind of the TIFF file at `at` (CR2, NEF, DNG, ARW), or FileTypeTif.
uint32_t TiffKind(WalkReader& reader, uint64_t at);

enum class CarveStatus { Done, Cancelled, DeviceNotOpened };

// Carves the context's partition (or, with none, the whole device) for the
// chosen types. Hits go into the device's carvedFiles; a carved-files
// pseudo-partition for the range is appended after every run that could open
// the device, also a cancelled one. Progress: the number of whole chunks as
// the range, the index of each finished chunk as the position.
CarveStatus CarveFileTypes(const ScanContext& context, const FileTypeSelection& selection);
// The same with any carved type chosen; `extended` turns on the extended set
// (the table's types found by their structure as well, and the types beyond
// the table). Without it only the table's types and rules apply.
CarveStatus CarveFileTypes(const ScanContext& context, const CarvedTypeSelection& selection, bool extended);

}  // namespace tessaly

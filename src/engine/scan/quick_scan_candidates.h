// The partitions a quick scan takes from a boot sector, and the reads that
// confirm them (the MFT's record 0, the first sector of a FAT).
#pragma once

#include <cstdint>

#include "engine/device/device_info.h"
#include "engine/scan/scan_result.h"

namespace tessaly::scan {

enum class Confirmed { Yes, No, ReadFailed };

// Reads one sector-sized piece for a confirmation. Offsets outside the
// device are not read (they cannot confirm anything); a failed read is
// logged.
class ConfirmReader {
 public:
  ConfirmReader(const ScanContext& context, DeviceHandle& handle) : context_(context), handle_(handle) {}
  Confirmed Read(uint64_t offset, uint8_t* out, uint32_t size);

 private:
  const ScanContext& context_;
  DeviceHandle& handle_;
};

// The forward window's tests for the boot sector `b` at `s`: on Yes,
// `candidate` holds the partition (start, geometry and table offsets).
Confirmed ForwardCandidate(ConfirmReader& reader, const uint8_t* b, uint64_t s, PartitionInfo* candidate);

// The backward window's test: an NTFS backup boot sector at `s` whose
// partition start S = s - size holds an MFT with record 0.
Confirmed BackwardCandidate(ConfirmReader& reader, const uint8_t* b, uint64_t s, PartitionInfo* candidate);

}  // namespace tessaly::scan

// The scanning operations as the front ends start them: each one runs the
// scan and then what has to follow it (the assembly of the hits into
// partitions, the scan information file), so every front end gets the same
// sequence.
#pragma once

#include <string>

#include "engine/scan/scan_result.h"
#include "engine/scanfile/scan_info_file.h"

namespace tessaly {

// Deep scan of `length` bytes from `start`, then the assembly; with
// ScanSaveInfo the device's scan state is written to `infoPath` (never over
// an existing file unless `overwrite`); *infoWritten says whether it was.
// False when the device cannot be opened.
bool RunDeepScan(const ScanContext& context, uint64_t start, uint64_t length, ScanOptions options,
                 const std::string& infoPath = {}, bool overwrite = false, bool* infoWritten = nullptr);

// Loads a scan information file into context.device, then assembles.
ScanInfoLoad LoadScanInfo(const ScanContext& context, const std::string& path);

}  // namespace tessaly

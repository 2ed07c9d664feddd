// The deep scan: reads a byte range of a device in 2 MiB chunks and records
// every NTFS, FAT and exFAT structure it recognises in the device's
// ScanResult.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/device/device_info.h"
#include "engine/scan/scan_result.h"
#include "engine/task/task_state.h"

namespace tessaly {

constexpr uint32_t kScanChunkBytes = 0x200000;
// Sectors read beyond each chunk, so that a record or a directory test that
// starts near the chunk's end still finds its bytes in the buffer.
constexpr uint32_t kScanMarginSectors = 16;

// What the scan loop needs from its neighbours. The scan information file and
// the result assembly are their own operations; the caller that starts a scan
// hands them in, and an empty step is skipped. `read` defaults to ReadDevice.
struct ScanHooks {
  std::function<uint32_t(DeviceHandle&, void*, uint32_t, uint64_t)> read;
  std::function<bool(const ScanContext&, const std::string& path)> writeScanInfo;
  std::function<void(DeviceHandle&, const ScanContext&)> assemble;
};

// Scans `length` bytes from absolute offset `start` with `options`; `path`
// is the scan information file written when ScanSaveInfo is set. Returns
// false only when the device cannot be opened.
bool ScanDevice(const ScanContext& context, const std::string& path, uint64_t start, uint64_t length,
                ScanOptions options, const ScanHooks& hooks = {});

// Applies the recognisers to every sector start in the first `length` bytes
// of `buffer` (whose first byte lies at absolute `baseOffset`). The buffer
// holds `bufferSize` bytes, normally `length` plus the margin; nothing past
// `bufferSize` is read. FILE records are repaired in place (fix-ups).
void ScanChunk(const ScanContext& context, ScanOptions options, uint8_t* buffer, size_t bufferSize, uint32_t length,
               uint64_t baseOffset);

// The nine counters of the scan-progress message for `result`.
ScanProgress ScanCounters(const ScanResult& result);

// The sector size the scan steps by: the device's, when it is a power of two
// from 512 to 65536, else 512.
uint32_t ScanSectorSize(const DeviceInfo& device);

}  // namespace tessaly

// The scan information file: everything scans and carving found on one device
// (its scan range, scan hits, the partitions they made and the carved files),
// saved so that a later run can load it back instead of scanning again.
// The layout is in scan_info_format.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/device/device_info.h"
#include "engine/scan/scan_result.h"

namespace tessaly {

// Writes the state of context.device to `path`. An existing file is replaced
// only when `overwrite` is true; otherwise it is left alone and the write
// fails. A file that cannot be created or written is reported on
// context.logWindow ("打开/创建设备失败:%s" with the path) and gives false.
// The file key is picked by PickScanInfoFileKey.
bool WriteScanInfo(const ScanContext& context, const std::string& path, bool overwrite = false);
// The same with a given file key (tests and reproducible files).
bool WriteScanInfoWithKey(const ScanContext& context, const std::string& path, bool overwrite, uint8_t fileKey);

// 128 + a pseudo-random number modulo s, s being the seconds of the local
// time (15 when they are 0): a key from 128 to 186.
uint8_t PickScanInfoFileKey();

// The file as a sequence of writes: calls `write` for each piece in file
// order (the masked header; the scan range; per list record its tag, its
// entries in pieces of at most 15000, its terminator). Stops and gives false
// when `write` does.
using ScanInfoWriteFn = std::function<bool(const uint8_t* data, size_t size)>;
bool EmitScanInfo(const DeviceInfo& device, uint8_t fileKey, const ScanInfoWriteFn& write);

enum class ScanInfoLoad {
  Complete,    // every record up to the end of the file (or an unknown tag) was read
  Incomplete,  // a record broke off; entries before the break are stored
  BadHeader,   // not a scan information file: nothing stored
  NotOpened,   // the file could not be opened: nothing stored
};

// Runs after the records are stored, with the device open for reading: the
// loader's caller passes the scan result assembly here (AssembleScanResult),
// which turns the loaded hits into partitions.
using ScanInfoAssemble = std::function<void(DeviceHandle& handle, const ScanContext& context)>;

// Reads the file at `path` into context.device, merging with what the device
// already holds: hits under a key the device already has are dropped (its own
// data wins), directory records are added again and partitions are appended
// without a duplicate test; the scan range is replaced. Loading never clears
// the device.
//
// The assembly is not run here. When `assemble` is given, the device is opened
// after loading, `assemble` runs and the device is closed (an open failure is
// logged with the device's displayName and skips it); otherwise the caller
// runs the assembly itself after this returns. A record that broke off is
// logged once ("打开/创建设备失败:%s" with the path), after `assemble` when
// one is given; so is a file that cannot be opened. A bad header stops
// quietly with nothing stored.
ScanInfoLoad ReadScanInfo(const ScanContext& context, const std::string& path,
                          const ScanInfoAssemble& assemble = {});

}  // namespace tessaly

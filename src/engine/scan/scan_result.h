// The scan's option flags and context; the records a scan finds belong to
// the device and are declared with it (included here for the scan's users).
#pragma once

#include <cstdint>

#include "engine/device/scan_records.h"

namespace tessaly {

struct DeviceInfo;
struct PartitionInfo;
class MessageSink;

// One byte of scan flags; the default is ScanNtfs | ScanFat.
enum ScanOptionBits : uint8_t {
  ScanNtfs = 0x01,
  ScanFat = 0x02,
  ScanExt = 0x04,
  ScanHfs = 0x08,
  ScanContinue = 0x10,
  ScanSaveInfo = 0x20,
  ScanByFileType = 0x40,
};
using ScanOptions = uint8_t;
constexpr ScanOptions kDefaultScanOptions = ScanNtfs | ScanFat;

// What a scan runs on.
struct ScanContext {
  MessageSink* logWindow = nullptr;
  MessageSink* progressWindow = nullptr;
  DeviceInfo* device = nullptr;
  PartitionInfo* partition = nullptr;  // none when the whole device was selected
};

}  // namespace tessaly

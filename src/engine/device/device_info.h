// The device model: one readable device, the handle of one operation, and the
// main window's list of devices.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "engine/device/partition_info.h"
#include "engine/scan/scan_result.h"

namespace tessaly {

enum DeviceKind : uint8_t { PhysicalDisk = 0, VirtualRaid = 1, ImageFile = 2 };

// The RAID layout of a VirtualRaid device: a matrix that says, for every row
// of one rotation period and every member column, which block lies there.
struct RaidMember {
  std::string path;  // empty for a missing member
  int osHandle = -1;
};
struct RaidLayout {
  uint32_t periodLength = 0;  // bytes
  uint32_t stripeWidth = 0;   // data bytes per row
  uint32_t blockSize = 0;     // bytes
  uint64_t memberStart = 0;   // start offset on every member
  std::vector<std::vector<int32_t>> rows;
  std::vector<RaidMember> members;
};

// One carved file: keyed in DeviceInfo::carvedFiles by its absolute offset;
// the type ids and names are in file_types.h.
struct CarvedFileHit {
  uint32_t type = 0;  // FileTypeId
  uint64_t size = 0;  // 0 = none recorded
};

// Texts are UTF-8. A new record has empty texts and containers and every
// number 0, kind included.
struct DeviceInfo {
  std::string path;
  std::string serialNumber;  // "vmdk" for every image file
  std::string productId;
  std::string vendorId;
  std::string productRevision;
  std::string displayName;
  uint64_t sizeBytes = 0;
  uint32_t cylinders = 0;
  uint32_t tracksPerCylinder = 0;
  uint32_t sectorsPerTrack = 0;
  int32_t sectorSize = 0;
  uint32_t partitionScheme = 0;  // 0 MBR or none, 1 Apple partition map, 2 GPT
  std::list<PartitionInfo> partitions;  // a list so references stay valid
  uint8_t kind = PhysicalDisk;
  RaidLayout raid;
  ScanRange scanRange;
  ScanResult scanResult;
  std::map<uint64_t, CarvedFileHit> carvedFiles;
  // Platform extra: the disk number of a PhysicalDisk (-1 when none).
  int diskNumber = -1;
};

// The {OS handle, device} pair of one operation; made on the stack, opened,
// used and closed by the same code.
struct DeviceHandle {
  int osHandle = -1;
  DeviceInfo* device = nullptr;
};

using DeviceList = std::list<DeviceInfo>;

enum DeviceAccess : uint32_t { AccessRead = 1 };

bool OpenDevice(DeviceHandle& h, uint32_t access = AccessRead);
void CloseDevice(DeviceHandle& h);
// Copies `length` bytes at absolute `offset`; returns the count delivered,
// 0 on failure. A short count at the end of an image is a success.
uint32_t ReadDevice(DeviceHandle& h, void* buffer, uint32_t length, uint64_t offset);

void ClearScanState(DeviceInfo& device, bool keepScanData);
void DropFoundPartitions(DeviceInfo& device);
void ResetDeviceLayout(DeviceInfo& device);

}  // namespace tessaly

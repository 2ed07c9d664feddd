// The device model: one readable device, the handle of one operation, and the
// main window's list of devices.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/device/partition_info.h"
#include "engine/device/scan_records.h"

namespace tessaly {

enum DeviceKind : uint8_t { PhysicalDisk = 0, VirtualRaid = 1, ImageFile = 2 };

// The RAID layout of a VirtualRaid device: for every row (stripe) of one
// rotation period, the member cells in reading order. Data cells have keys
// 0 .. d-1 (d data cells per row), the P cell key N-1 and the Q cell key N,
// where N is the number of member columns. The members' open handles belong
// to the operation that opened the RAID (its DeviceHandle), not to the layout.
enum RaidCellType : uint8_t { RaidData = 0, RaidParityP = 1, RaidParityQ = 2 };
struct RaidCell {
  std::string path;  // what is opened for this member
  uint64_t memberSize = 0;
  uint8_t cellType = RaidData;
  bool missing = false;
};
// 0 nothing to rebuild; 1 one data cell missing and P present (rebuilt by
// XOR); 2 two data cells missing, P and Q present; 3 one data cell and P
// missing, Q present. Only class 1 can be read where the data is missing.
struct RaidRow {
  uint8_t rebuildClass = 0;
  std::map<uint16_t, RaidCell> cells;
};
// Period and stripe are 64-bit: a long period of large blocks passes 4 GiB.
struct RaidLayout {
  uint64_t periodBytes = 0;  // data bytes of one rotation period
  uint64_t stripeBytes = 0;  // data bytes of one row
  uint32_t blockSize = 0;    // bytes of one block on one member
  uint64_t startOffset = 0;  // where the first row begins on every member
  std::map<uint16_t, RaidRow> rows;
};

// One carved file: keyed in DeviceInfo::carvedFiles by its absolute offset;
// the type ids and names are in file_types.h.
struct CarvedFileHit {
  uint32_t type = 0;  // FileTypeId
  uint64_t size = 0;  // 0 = none recorded
};

// The container format of an image file: a flat byte image, or a file that
// holds a disk in its own layout (recognised by content, not by extension),
// or the first of the pieces of a split raw image (recognised by its name).
enum ContainerFormat : uint8_t {
  ContainerFlat = 0,
  ContainerEwf,
  ContainerVmdk,
  ContainerVhd,
  ContainerVhdx,
  ContainerQcow,
  ContainerSplitRaw,
};

// What the container of an image file records beside the disk it holds;
// texts UTF-8, empty when not recorded.
struct ImageContainer {
  uint8_t format = ContainerFlat;  // ContainerFormat
  // EWF acquisition facts.
  std::string caseNumber;
  std::string evidenceNumber;
  std::string examinerName;
  std::string description;
  std::string notes;
  std::string acquisitionDate;
  std::string storedMd5;  // lower-case hex
  uint32_t segmentCount = 0;
  bool damaged = false;  // segments missing or cut short: some reads will fail
  std::string missingSegment;  // the file name of the first segment found missing
  std::string parentPath;  // the parent (backing) image a child disk is read over
  // The files whose bytes make up the disk: segments (E02 ...), extent files,
  // parent images; the first file is the device's own path.
  std::vector<std::string> files;
};

// Texts are UTF-8. A new record has empty texts and containers and every
// number 0, kind included.
struct DeviceInfo {
  std::string path;
  std::string serialNumber;  // an image file: what it is ("raw", "QCOW2", "E01" ...)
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
  // Platform extra: how an ImageFile holds its disk (flat or a container).
  ImageContainer container;
};

// What the reader of a device kind keeps while the device is open (file
// handles and the like); destroying it closes them. See device_reader.h.
class DeviceReaderState;

// The device of one operation and what is open for it: made on the stack by
// the operation, opened, used and closed by the same code. Closes itself when
// destroyed if still open, so an early return cannot leak it; closing it
// explicitly first is fine. Movable, not copyable.
struct DeviceHandle {
  DeviceInfo* device = nullptr;
  std::unique_ptr<DeviceReaderState> state;  // null while closed

  DeviceHandle();
  explicit DeviceHandle(DeviceInfo* device);
  DeviceHandle(DeviceHandle&& other) noexcept;
  DeviceHandle& operator=(DeviceHandle&& other) noexcept;
  ~DeviceHandle();

  bool IsOpen() const { return state != nullptr; }
};

using DeviceList = std::list<DeviceInfo>;

enum DeviceAccess : uint32_t { AccessRead = 1 };

// Opens what h.device needs through the reader of its kind; false (and h
// closed) when it cannot be opened or its kind has no reader. An open handle
// is closed first.
bool OpenDevice(DeviceHandle& h, uint32_t access = AccessRead);
// The same, saying in *why why it could not be opened.
bool OpenDevice(DeviceHandle& h, uint32_t access, std::string* why);
// Closes what OpenDevice opened; harmless on a closed handle.
void CloseDevice(DeviceHandle& h);
// Copies `length` bytes at absolute `offset`; returns the count delivered,
// 0 on failure. A short count at the end of an image is a success.
// A read that touches a sector this open of the device failed to read
// before fails at once, without asking the device again.
uint32_t ReadDevice(DeviceHandle& h, void* buffer, uint32_t length, uint64_t offset);
// True when [offset, offset + length) touches a sector this open failed to read.
bool KnownBadRead(const DeviceHandle& h, uint64_t offset, uint64_t length);
// Whether reads skip sectors that failed before (on by default). Image copy
// turns it off: its passes ask for failed areas again on purpose.
void RememberReadFailures(DeviceHandle& h, bool remember);
// Whether the system reads ahead of this open's reads (on by default). Off
// while a failing disk is read sector by sector: each read ahead into a bad
// area asks the disk for its bad sectors again.
void SetDeviceReadAhead(DeviceHandle& h, bool on);
// The size an open device's storage reports (a file's length, a block
// device's size); false when closed or unknown.
bool DeviceSize(DeviceHandle& h, uint64_t* bytes);
// Makes the handle's reads fail when one takes longer than `milliseconds`
// (0: no limit), and end early on a Stop; false for devices read through
// something other than one file or disk (RAID, containers), whose reads keep
// no deadline.
bool SetDeviceReadTimeout(DeviceHandle& h, uint32_t milliseconds);

void ClearScanState(DeviceInfo& device, bool keepScanData);
void DropFoundPartitions(DeviceInfo& device);
void ResetDeviceLayout(DeviceInfo& device);

}  // namespace tessaly

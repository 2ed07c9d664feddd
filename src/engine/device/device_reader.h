// One reader per device kind. A reader opens a device of its kind and hands
// back the state of that one open (file handles ...); reads go through that
// state, and destroying it closes what was opened. The table of readers is
// in device_readers.cpp: a new kind is a new reader file and one table row.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/device/device_info.h"
#include "engine/device/known_bad_sectors.h"
#include "platform/platform_containers.h"

namespace tessaly {

class DeviceReaderState {
 public:
  virtual ~DeviceReaderState() = default;
  // Copies up to `length` bytes at absolute `offset`; the count delivered,
  // 0 on failure. Called with length > 0 and a buffer.
  virtual uint32_t Read(void* buffer, uint32_t length, uint64_t offset) = 0;
  // The size its storage reports, in bytes; false when it reports none.
  virtual bool Size(uint64_t* bytes) = 0;
  // Makes reads give up after `milliseconds` (0: wait as long as the system
  // takes), looking at `cancel` while they wait; false when this kind of
  // device cannot.
  virtual bool SetReadTimeout(uint32_t /*milliseconds*/, const std::atomic<int32_t>* /*cancel*/) { return false; }
  // Reads ahead of what is asked (on, the default) or not; readers that
  // cannot choose ignore it.
  virtual void SetReadAhead(bool /*on*/) {}
  // What a container image records beside its disk; null for other readers.
  virtual const platform::ContainerFacts* Facts() const { return nullptr; }

  // Sectors this open failed to read (ReadDevice keeps it).
  KnownBadSectors knownBad;
};

// Opens `device`; a null state means it could not be opened, with the
// reason in *why when given.
using OpenReaderFn = std::unique_ptr<DeviceReaderState> (*)(DeviceInfo& device, uint32_t access, std::string* why);

struct DeviceReader {
  uint8_t kind;       // DeviceKind
  uint8_t container;  // ContainerFormat of an ImageFile; ContainerFlat otherwise
  const char* name;   // for messages and tests
  OpenReaderFn open;  // null state: the device could not be opened
};

// The reader of `kind` (for an ImageFile, of its container format), or null
// for a kind that has none.
const DeviceReader* FindDeviceReader(uint8_t kind, uint8_t container = ContainerFlat);

// The readers (each in its reader_*.cpp).
std::unique_ptr<DeviceReaderState> OpenImageReader(DeviceInfo& device, uint32_t access, std::string* why);
std::unique_ptr<DeviceReaderState> OpenRaidReader(DeviceInfo& device, uint32_t access, std::string* why);
std::unique_ptr<DeviceReaderState> OpenEwfReader(DeviceInfo& device, uint32_t access, std::string* why);
std::unique_ptr<DeviceReaderState> OpenVmdkReader(DeviceInfo& device, uint32_t access, std::string* why);
std::unique_ptr<DeviceReaderState> OpenVhdReader(DeviceInfo& device, uint32_t access, std::string* why);
std::unique_ptr<DeviceReaderState> OpenQcowReader(DeviceInfo& device, uint32_t access, std::string* why);
std::unique_ptr<DeviceReaderState> OpenSplitRawReader(DeviceInfo& device, uint32_t access, std::string* why);

}  // namespace tessaly

// The engine's one way to device bytes: open, positioned read, close.
#include "engine/device/device_info.h"
#include "engine/device/device_reader.h"
#include "engine/task/task_state.h"

namespace tessaly {

// Defined here because device_info.h only declares DeviceReaderState, and destroying the
// unique_ptr needs the complete type.
DeviceHandle::DeviceHandle() = default;
DeviceHandle::DeviceHandle(DeviceInfo* d) : device(d) {}
DeviceHandle::DeviceHandle(DeviceHandle&& other) noexcept = default;
// Closes what the target had open; the source keeps its device pointer but has no state, so it
// counts as closed.
DeviceHandle& DeviceHandle::operator=(DeviceHandle&& other) noexcept = default;
DeviceHandle::~DeviceHandle() = default;

bool OpenDevice(DeviceHandle& h, uint32_t access, std::string* why) {
  h.state.reset();
  if (h.device == nullptr) {
    if (why) *why = "no device";
    return false;
  }
  // The format is looked up at each open, so OpenImageFile can open a file flat, store the
  // detected format and reopen the same handle through the container's reader.
  const DeviceReader* reader = FindDeviceReader(h.device->kind, h.device->container.format);
  if (reader == nullptr) {
    if (why) *why = "unknown device kind";
    return false;
  }
  h.state = reader->open(*h.device, access, why);
  return h.state != nullptr;
}

bool OpenDevice(DeviceHandle& h, uint32_t access) { return OpenDevice(h, access, nullptr); }

void CloseDevice(DeviceHandle& h) { h.state.reset(); }

uint32_t ReadDevice(DeviceHandle& h, void* buffer, uint32_t length, uint64_t offset) {
  if (h.device == nullptr || h.state == nullptr || buffer == nullptr || length == 0) return 0;
  // A read touching a sector that failed before fails again at once; the
  // caller's sector-by-sector pass then reads the good sectors around it.
  if (h.state->knownBad.Touches(offset, length)) return 0;
  const uint32_t got = h.state->Read(buffer, length, offset);
  // Only a failed read of one sector (or less) inside the device says which
  // sector is bad; past the end nothing is there to remember.
  const int32_t sector = h.device->sectorSize;
  // While sizeBytes is still 0, as when BuildDisk parses the tables, the range test below fails
  // and no failure is remembered.
  const uint64_t size = h.device->sizeBytes;
  // With 4096-byte sectors a failed read of 4096 bytes is remembered and one of 8192 is not; a
  // sector size outside 512 to 65536 counts as 512. Testing offset < size first keeps size -
  // offset from wrapping.
  if (got == 0 && length <= static_cast<uint32_t>(sector >= 512 && sector <= 65536 ? sector : 512) &&
      offset < size && length <= size - offset)
    h.state->knownBad.Add(offset, length);
  return got;
}

bool KnownBadRead(const DeviceHandle& h, uint64_t offset, uint64_t length) {
  return h.state != nullptr && h.state->knownBad.Touches(offset, length);
}

void SetDeviceReadAhead(DeviceHandle& h, bool on) {
  if (h.state != nullptr) h.state->SetReadAhead(on);
}

void RememberReadFailures(DeviceHandle& h, bool remember) {
  if (h.state != nullptr) h.state->knownBad.enabled = remember;
}

bool SetDeviceReadTimeout(DeviceHandle& h, uint32_t milliseconds) {
  // Passes the flag's address, not its value, so a Stop raised during a later read can still be
  // seen.
  return h.state != nullptr && h.state->SetReadTimeout(milliseconds, &CancelRequested);
}

bool DeviceSize(DeviceHandle& h, uint64_t* bytes) { return h.state != nullptr && h.state->Size(bytes); }

namespace {
template <typename Pred>
void RemovePartitionsIf(DeviceInfo& device, Pred pred) {
  device.partitions.remove_if(pred);
}
}  // namespace

void ClearScanState(DeviceInfo& device, bool keepScanData) {
  if (!keepScanData) {
    device.scanRange = ScanRange{};
    device.scanResult.Clear();
  }
  // Runs whatever keepScanData says: even when the range and result are kept, only partitions of
  // origin 0 stay.
  RemovePartitionsIf(device, [](const PartitionInfo& p) { return p.origin != 0; });
}

void DropFoundPartitions(DeviceInfo& device) {
  device.carvedFiles.clear();
  // Narrower than ClearScanState: partitions with other nonzero origins stay.
  RemovePartitionsIf(device, [](const PartitionInfo& p) { return p.origin == 8 || p.origin == 16; });
}

void ResetDeviceLayout(DeviceInfo& device) {
  // Needed for carvedFiles, which ClearScanState leaves alone.
  DropFoundPartitions(device);
  ClearScanState(device, false);
  device.partitions.clear();
  device.raid.rows.clear();
  device.raid.periodBytes = 0;
  device.raid.stripeBytes = 0;
  device.raid.blockSize = 0;
  device.raid.startOffset = 0;
  device.sizeBytes = 0;
}

}  // namespace tessaly

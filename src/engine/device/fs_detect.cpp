// File-system detection of one volume: one read of its first 2050 sectors,
// the recognisers in a fixed order, then the label and the append.
#include "engine/device/device_log.h"
#include "engine/device/fs_detect.h"

#include "engine/fs/fs_table.h"
#include "engine/util/uninitialized_bytes.h"

namespace tessaly {

namespace {

constexpr uint32_t kProbeSectors = 2050;

// One probe buffer per thread, kept between calls: a device's partitions are
// probed one after another, and a fresh megabyte for each costs its page
// faults (and, in the sanitizer build, a mapping) again.
uint8_t* ProbeBuffer(size_t bytes) {
  thread_local UninitializedBytes buffer;
  if (buffer.size() < bytes) buffer.resize(bytes);
  return buffer.data();
}

}  // namespace

void DetectFileSystem(DeviceHandle& h, DeviceInfo& device, uint64_t startSector, uint64_t sectorCount, int& counter) {
  // The sector size decides the probe length; an insane one reads nothing.
  if (device.sectorSize <= 0 || !IsSaneSectorSize(static_cast<uint64_t>(device.sectorSize))) return;
  const uint32_t sectorSize = static_cast<uint32_t>(device.sectorSize);
  uint64_t startOffset, sizeBytes;
  if (!CheckedMul(startSector, sectorSize, &startOffset) || !CheckedMul(sectorCount, sectorSize, &sizeBytes)) return;

  // Not cleared here: the logged read zero-fills whatever a short read or a
  // bad sector leaves out, so those bytes count as zero.
  // Nothing lies past the device end (it would read as zeros, as bytes past
  // the probe do), so a device smaller than the probe is probed whole.
  size_t probeBytes = size_t{kProbeSectors} * sectorSize;
  if (device.sizeBytes > startOffset && device.sizeBytes - startOffset < probeBytes)
    probeBytes = static_cast<size_t>(device.sizeBytes - startOffset);
  uint8_t* probe = ProbeBuffer(probeBytes);
  // A bad sector inside the probe costs only its own bytes.
  if (ReadDeviceLogged(h, nullptr, probe, static_cast<uint32_t>(probeBytes), startOffset) == 0) return;
  const ByteView b(probe, probeBytes);

  PartitionInfo p;
  p.devicePath = device.path;
  p.name = "Partition" + std::to_string(counter);
  p.startOffset = startOffset;
  p.sizeBytes = sizeBytes;
  p.bytesPerSector = sectorSize;
  p.origin = OriginTable;

  // The first recogniser that matches decides, in the table's order.
  const FileSystemRow* matched = nullptr;
  for (const FileSystemRow& row : FileSystemRows()) {
    if (row.recognise != nullptr && row.recognise(b, p)) {
      matched = &row;
      break;
    }
  }
  if (!matched) {
    p.fsName = "Unknown";
    if (p.sizeBytes == 0) return;
  }
  if (matched != nullptr && matched->label != nullptr && !matched->labelInProbe)
    p.label = matched->label(h, p.startOffset);

  device.partitions.push_back(p);
  ++counter;
}

}  // namespace tessaly

// File-system detection of one volume: one read of its first 2050 sectors,
// the recognisers in a fixed order, then the label and the append.
#include "engine/device/device_log.h"
#include "engine/device/fs_detect.h"

#include <vector>

#include "engine/device/fs_recognisers.h"

namespace tessaly {

namespace {

constexpr uint32_t kProbeSectors = 2050;

using Recogniser = bool (*)(ByteView, PartitionInfo&);

// The first recogniser that matches decides; the order matters where
// signatures could overlap (NTFS before the FAT tests, HFS before VxFS).
constexpr Recogniser kRecognisers[] = {
    RecogniseNtfs,     RecogniseFat32, RecogniseFat16, RecogniseExfat, RecogniseVmfs, RecogniseHfsFamily,
    RecogniseReiserFs, RecogniseExt,   RecogniseXfs,   RecogniseVxfs,  RecogniseJfs,
};

bool LabelFromBootSector(const std::string& fsName) {
  return fsName == "NTFS" || fsName == "FAT32" || fsName == "FAT16" || fsName == "EXFAT";
}

}  // namespace

void DetectFileSystem(DeviceHandle& h, DeviceInfo& device, uint64_t startSector, uint64_t sectorCount, int& counter) {
  // The sector size decides the probe length; an insane one reads nothing.
  if (device.sectorSize <= 0 || !IsSaneSectorSize(static_cast<uint64_t>(device.sectorSize))) return;
  const uint32_t sectorSize = static_cast<uint32_t>(device.sectorSize);
  uint64_t startOffset, sizeBytes;
  if (!CheckedMul(startSector, sectorSize, &startOffset) || !CheckedMul(sectorCount, sectorSize, &sizeBytes)) return;

  // Zero-filled first, so whatever a short read leaves out counts as zero.
  std::vector<uint8_t> probe(size_t{kProbeSectors} * sectorSize, 0);
  // A bad sector inside the probe costs only its own bytes.
  if (ReadDeviceLogged(h, nullptr, probe.data(), static_cast<uint32_t>(probe.size()), startOffset) == 0) return;
  const ByteView b(probe.data(), probe.size());

  PartitionInfo p;
  p.devicePath = device.path;
  p.name = "Partition" + std::to_string(counter);
  p.startOffset = startOffset;
  p.sizeBytes = sizeBytes;
  p.bytesPerSector = sectorSize;
  p.origin = OriginTable;

  bool matched = false;
  for (Recogniser recognise : kRecognisers) {
    if (recognise(b, p)) {
      matched = true;
      break;
    }
  }
  if (!matched) {
    p.fsName = "Unknown";
    if (p.sizeBytes == 0) return;
  }
  if (LabelFromBootSector(p.fsName)) p.label = ReadVolumeLabel(h, p.startOffset, p.fsName);

  device.partitions.push_back(p);
  ++counter;
}

}  // namespace tessaly

// Creating a region: the recognisers of a hand-made partition, which keep
// the size the operator entered for the boot-sector file systems.
#include "engine/device/region.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/device/device_log.h"
#include "engine/device/fs_recognisers.h"
#include "engine/util/bytes.h"

namespace tessaly {

const char* const kRegionUnitNames[6] = {"Bytes", "KB", "MB", "GB", "TB", "Sectors"};

namespace {

constexpr uint32_t kProbeSectors = 2050;

// The recognisers in their order; the first that matches wins. Each gets a
// scratch record and copies what a region keeps into the region.
bool Recognise(ByteView b, uint32_t sectorSize, PartitionInfo& region) {
  PartitionInfo p = region;
  if (RecogniseNtfs(b, p) || RecogniseFat32(b, p) || RecogniseFat16(b, p) || RecogniseFat12(b, p) ||
      RecogniseExfat(b, p)) {
    p.sizeBytes = region.sizeBytes;  // the entered size stays
    region = p;
    return true;
  }
  if (RecogniseVmfs(b, p)) {
    region.fsName = "VMFS";
    return true;
  }
  p = region;
  if (RecogniseHfsFamily(b, p)) {
    region = p;
    return true;
  }
  // The ReiserFS super block lies 128 sectors in; the recogniser looks for
  // it 64 KiB into the view it gets.
  p = region;
  const uint64_t reiser = uint64_t{128} * sectorSize;
  if (reiser >= 65536 && RecogniseReiserFs(b.Sub(static_cast<size_t>(reiser - 65536)), p)) {
    region.fsName = "Reiserfs";
    return true;
  }
  p = region;
  if (RecogniseExt(b, p)) {
    // A region shows the ext kind in capitals ("EXT4").
    region.fsName = p.fsName;
    for (char& c : region.fsName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return true;
  }
  return false;
}

}  // namespace

bool RegionUnitBytes(uint64_t value, int unit, uint32_t sectorSize, uint64_t* bytes) {
  switch (unit) {
    case RegionBytes: *bytes = value; return true;
    case RegionKB: return CheckedMul(value, uint64_t{1} << 10, bytes);
    case RegionMB: return CheckedMul(value, uint64_t{1} << 20, bytes);
    case RegionGB: return CheckedMul(value, uint64_t{1} << 30, bytes);
    case RegionTB: return CheckedMul(value & 0xFFFFFFFFu, uint64_t{1} << 40, bytes);
    case RegionSectors: return CheckedMul(value, sectorSize, bytes);
    default: return false;
  }
}

bool RegionParametersValid(uint64_t start, uint64_t size, uint64_t deviceSize) {
  uint64_t end;
  return size != 0 && CheckedAdd(start, size, &end) && end < deviceSize;
}

bool CreateRegion(DeviceInfo& device, uint64_t start, uint64_t size, MessageSink* log) {
  DeviceHandle h{&device};
  if (!OpenDevice(h, AccessRead)) {
    LogOpenFailure(log, "error", DeviceLogName(&device), LogError);
    return false;
  }
  const uint32_t sectorSize = device.sectorSize > 0 && IsSaneSectorSize(static_cast<uint64_t>(device.sectorSize))
                                  ? static_cast<uint32_t>(device.sectorSize)
                                  : 512;
  // The logged read zero-fills what it cannot read.
  const size_t probeBytes = size_t{kProbeSectors} * sectorSize;
  const auto probe = std::make_unique_for_overwrite<uint8_t[]>(probeBytes);
  ReadDeviceLogged(h, log, probe.get(), static_cast<uint32_t>(probeBytes), start);

  PartitionInfo region;
  region.name = kRegionNamePrefix + std::to_string(device.partitions.size() + 1) + " On " + device.displayName;
  region.origin = OriginTable;
  region.devicePath = device.path;
  region.startOffset = start;
  region.sizeBytes = size;
  region.bytesPerSector = static_cast<uint32_t>(device.sectorSize);
  region.firstTableOffset = 0;
  region.fsName = "Unknown";
  Recognise(ByteView(probe.get(), probeBytes), sectorSize, region);
  region.label = kRegionLabel;
  device.partitions.push_back(region);
  CloseDevice(h);
  return true;
}

bool IsRegion(const PartitionInfo& partition) {
  return partition.origin == OriginTable && partition.label == kRegionLabel &&
         partition.name.compare(0, std::strlen(kRegionNamePrefix), kRegionNamePrefix) == 0;
}

}  // namespace tessaly

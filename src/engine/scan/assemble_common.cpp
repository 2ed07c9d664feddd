/*
 * Runs the two passes that rebuild partitions from scan hits and supplies the helpers they share.
 * One Assembly, bound to the handle, the device and the log, goes through the NTFS pass and then
 * the FAT pass. Both append to the same partition list, so the FAT pass sees what the NTFS pass
 * added when it looks for duplicates.
 */
#include <algorithm>
#include <cstring>

#include "engine/device/device_log.h"
#include "engine/scan/assemble.h"
#include "engine/scan/assemble_internal.h"
#include "engine/task/task_state.h"
#include "engine/text/size_text.h"
#include "engine/fs/fs_table.h"

namespace tessaly {

namespace assemble {

std::string Assembly::NextName() { return "Partition" + std::to_string(counter_++); }

PartitionInfo Assembly::NewPartition(FileSystemId fs, uint8_t origin) const {
  PartitionInfo p;
  p.devicePath = device_.path;
  p.fsName = FileSystemName(fs);
  p.origin = origin;
  return p;
}

PartitionInfo& Assembly::Append(PartitionInfo p) {
  p.name = NextName();
  device_.partitions.push_back(std::move(p));
  LogFound(device_.partitions.back());
  return device_.partitions.back();
}

void Assembly::LogFound(const PartitionInfo& p) {
  Log(log_, "Scan", "扫描分区: " + SizeText(p.startOffset) + " " + SizeText(p.sizeBytes), LogGood);
}

bool Assembly::Read(std::vector<uint8_t>& buffer, uint32_t length, uint64_t offset) {
  buffer.assign(length, 0);
  if (length == 0) {
    LogReadFailure(log_, "error", device_.displayName, LogError, offset);
    return false;
  }
  return ReadDeviceLogged(handle_, log_, buffer.data(), length, offset) != 0;
}

// Compares at most kCompareLimit bytes, so equality beyond that is not established. An empty range
// counts as equal, while a failed read counts as different, the same answer as a real mismatch.
bool Assembly::CopiesEqual(uint64_t first, uint64_t second, uint64_t length) {
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, kCompareLimit));
  if (n == 0) return true;
  if (!Read(first_, n, first) || !Read(second_, n, second)) return false;
  return std::memcmp(first_.data(), second_.data(), n) == 0;
}

}  // namespace assemble

bool IsNewScanPartition(DeviceInfo& device, const PartitionInfo& candidate) {
  for (PartitionInfo& listed : device.partitions) {
    if (listed.origin == OriginTable) continue;
    if (listed.startOffset != candidate.startOffset || listed.recordSize != candidate.recordSize ||
        listed.fsName != candidate.fsName || listed.clusterSize != candidate.clusterSize)
      continue;
    // A size from a boot sector stands as recorded; other sizes can grow, so repeated candidates
    // of 10 and 20 GiB leave 20 GiB listed.
    if (listed.origin != OriginBootSector && listed.sizeBytes < candidate.sizeBytes)
      listed.sizeBytes = candidate.sizeBytes;
    return false;
  }
  return true;
}

void AssembleScanResult(DeviceHandle& handle, ScanContext& context) {
  DeviceInfo* device = context.device != nullptr ? context.device : handle.device;
  if (device == nullptr) return;
  assemble::Assembly assembly(handle, *device, context.logWindow);
  assemble::RunNtfsPass(assembly);
  assemble::RunFatPass(assembly);
}

}  // namespace tessaly

// Shared state of one assembly run: the device, its open handle, the log
// window, the naming counter and the read buffers of the copy comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/scan/scan_result.h"
#include "engine/util/bytes.h"
#include "engine/fs/fs_table.h"

namespace tessaly::assemble {

// Largest byte count the copy comparison reads of each copy.
constexpr uint32_t kCompareLimit = 2 * 1024 * 1024;

class Assembly {
 public:
  Assembly(DeviceHandle& handle, DeviceInfo& device, MessageSink* logWindow)
      : handle_(handle), device_(device), log_(logWindow) {}

  DeviceInfo& device() { return device_; }
  const ScanResult& scan() const { return device_.scanResult; }

  // Sets the naming counter to the number of listed partitions (each pass
  // starts so).
  void StartPass() { counter_ = static_cast<int32_t>(device_.partitions.size()); }
  // "Partition%d" with the counter, which then grows by one.
  std::string NextName();
  // A new record with the fields every rebuilt partition shares.
  PartitionInfo NewPartition(FileSystemId fs, uint8_t origin) const;
  // Names `p`, appends it, logs it; returns the listed record.
  PartitionInfo& Append(PartitionInfo p);
  // Logs a found partition: "扫描分区: %s %s".
  void LogFound(const PartitionInfo& p);

  // Reads `length` bytes at `offset` into `buffer` (zero-filled first). A
  // failed read is logged and yields false.
  bool Read(std::vector<uint8_t>& buffer, uint32_t length, uint64_t offset);
  // True when the ranges at `first` and `second` hold the same first
  // min(length, 2 MiB) bytes; a range that cannot be read counts as different.
  bool CopiesEqual(uint64_t first, uint64_t second, uint64_t length);

 private:
  DeviceHandle& handle_;
  DeviceInfo& device_;
  MessageSink* log_;
  int32_t counter_ = 0;
  std::vector<uint8_t> first_, second_;
};

void RunNtfsPass(Assembly& assembly);
void RunFatPass(Assembly& assembly);

}  // namespace tessaly::assemble

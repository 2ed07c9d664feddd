// Device reads that report their own failures: the device's name as log
// lines show it, and a read that logs the read-failure line when it fails.
#pragma once

#include <cstdint>
#include <string>

#include "engine/device/device_info.h"
#include "engine/task/task_state.h"

namespace tessaly {

// The device's displayName, or its path when it has none; empty for none.
std::string DeviceLogName(const DeviceInfo* device);

// Zero-fills `buffer`, then reads `length` bytes at absolute `offset`. When
// that read fails, it is done again sector by sector: the sectors that still
// fail stay zeros and each run of them logs "读取设备失败: %s,%I64d" (source
// "error", level 3) once, at its first sector, to `log`. Returns the bytes
// delivered up to the last sector read, 0 when nothing could be read.
uint32_t ReadDeviceLogged(DeviceHandle& h, MessageSink* log, void* buffer, uint32_t length, uint64_t offset);

}  // namespace tessaly

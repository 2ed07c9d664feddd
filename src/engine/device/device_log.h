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
// nothing is delivered, the buffer is zero again and "读取设备失败: %s,%I64d"
// (source "error", level 3) goes to `log`. Returns what ReadDevice returned.
uint32_t ReadDeviceLogged(DeviceHandle& h, MessageSink* log, void* buffer, uint32_t length, uint64_t offset);

}  // namespace tessaly

/*
 * Packs log lines, progress counts and scan counters into messages for a sink, and defines the
 * process-wide task words. Each helper passes the address of its payload as an integer through
 * SendTo, which forwards it to the sink and returns the sink's answer. The two failure loggers
 * only build their text and leave the rest to Log.
 */
#include "engine/task/task_state.h"

#include <cinttypes>
#include <cstdio>

namespace tessaly {

std::atomic<int32_t> TaskRunning{0};
std::atomic<int32_t> CancelRequested{0};
std::atomic<uint64_t> BytesSaved{0};

intptr_t SendTo(MessageSink* sink, uint32_t message, uintptr_t wParam, uintptr_t lParam) {
  if (sink == nullptr) return 0;
  return sink->Send(message, wParam, lParam);
}

void Log(MessageSink* window, const std::string& source, const std::string& message, uint8_t level) {
  // SendTo would drop the message anyway; returning here also saves the string copies into the
  // entry.
  if (window == nullptr) return;
  LogEntry entry;
  entry.level = level;
  entry.source = source;
  entry.message = message;
  SendTo(window, WM_TASK_LOG, reinterpret_cast<uintptr_t>(&entry), 0);
}

void LogOpenFailure(MessageSink* window, const std::string& source, const std::string& deviceName,
                    uint8_t level) {
  Log(window, source, "打开/创建设备失败:" + deviceName, level);
}

void LogReadFailure(MessageSink* window, const std::string& source, const std::string& deviceName,
                    uint8_t level, uint64_t offset) {
  char number[32];
  // The offset is printed as signed, so a value of 2^63 or more appears negative.
  std::snprintf(number, sizeof number, "%" PRId64, static_cast<int64_t>(offset));
  Log(window, source, "读取设备失败: " + deviceName + "," + number, level);
}

void SendProgressRange(MessageSink* window, uint64_t count) {
  // The sink gets a pointer to this local, so it must stay alive until SendTo returns. A count of
  // 4294967301 (2^32 + 5) arrives as 5.
  const uint32_t low = static_cast<uint32_t>(count);
  SendTo(window, WM_TASK_PROGRESS_RANGE, reinterpret_cast<uintptr_t>(&low), 0);
}

void SendProgressPos(MessageSink* window, uint64_t count) {
  const uint32_t low = static_cast<uint32_t>(count);
  SendTo(window, WM_TASK_PROGRESS_POS, reinterpret_cast<uintptr_t>(&low), 0);
}

void SendProgressStep(MessageSink* window) { SendTo(window, WM_TASK_PROGRESS_STEP, 0, 0); }

void SendScanProgress(MessageSink* window, const ScanProgress& progress, uint8_t flag) {
  // The flag is this call's own copy, so its address is valid only until SendTo returns.
  SendTo(window, WM_SCAN_PROGRESS, reinterpret_cast<uintptr_t>(&progress),
         reinterpret_cast<uintptr_t>(&flag));
}

void SendClose(MessageSink* window) { SendTo(window, WM_TASK_CLOSE, 0, 0); }

}  // namespace tessaly

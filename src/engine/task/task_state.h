// Operator messages and task state: how every engine operation reports to
// whoever started it. Messages are delivered synchronously through a
// MessageSink; a null sink drops them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tessaly {

struct DeviceInfo;
struct PartitionInfo;

// Process-wide words. Each is written by one side only (see the comments).
extern std::atomic<int32_t> TaskRunning;      // 1 while a worker runs (launcher sets, worker clears)
extern std::atomic<int32_t> CancelRequested;  // set by Stop controls, cleared by a worker on start
extern std::atomic<uint64_t> BytesSaved;      // bytes written by the saving engine so far

inline bool IsCancelRequested() { return CancelRequested.load(std::memory_order_relaxed) != 0; }

// Message ids: fixed numbers, because saved logs and front ends on other
// platforms name the messages by them.
constexpr uint32_t WM_TASK_LOG = 32700;
constexpr uint32_t WM_TASK_PROGRESS_RANGE = 32701;
constexpr uint32_t WM_TASK_PROGRESS_POS = 32702;
constexpr uint32_t WM_TASK_PROGRESS_STEP = 32705;
constexpr uint32_t WM_SCAN_PROGRESS = 1125;  // first user message + 101
constexpr uint32_t WM_TASK_CLOSE = 16;       // the standard close request

enum LogLevel : uint8_t { LogNormal = 0, LogGood = 1, LogWarning = 2, LogError = 3 };

// What WM_TASK_LOG carries; built on the sender's stack.
struct LogEntry {
  uint8_t level = 0;
  std::string source;   // UTF-8
  std::string message;  // UTF-8
};

// Scan-progress record of WM_SCAN_PROGRESS. On start (flag 1) `unitCount`
// holds the number of 2 MiB units; on each unit (flag 0) `counters` hold the
// structures found so far in this order: boot sectors, MFT runs, FAT tables,
// FAT directories, index blocks, exFAT directories, EXT super blocks,
// EXT directories, HFS volume headers.
struct ScanProgress {
  uint32_t unitCount = 0;
  uint64_t counters[9] = {};
};

// Receiver of engine messages. Payloads point at the sender's stack and are
// valid only during Send: a receiver that handles a message later (the desktop
// program queues log lines and progress and shows them in batches, in order)
// copies what it keeps before Send returns.
//   WM_TASK_LOG:            wParam = const LogEntry*
//   WM_TASK_PROGRESS_RANGE: wParam = const uint32_t* (low word of the count)
//   WM_TASK_PROGRESS_POS:   wParam = const uint32_t*
//   WM_TASK_PROGRESS_STEP:  no payload
//   WM_SCAN_PROGRESS:       wParam = const ScanProgress*, lParam = const uint8_t* flag
//   WM_TASK_CLOSE:          no payload
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual intptr_t Send(uint32_t message, uintptr_t wParam, uintptr_t lParam) = 0;
};

// Sends a message to `sink`; a null sink drops it and answers 0.
intptr_t SendTo(MessageSink* sink, uint32_t message, uintptr_t wParam = 0, uintptr_t lParam = 0);

// What every engine call is handed: the windows to report to, the device and
// partition to work on, and the FAT loop choice (0/1, 255 when not asked).
struct TaskContext {
  MessageSink* logWindow = nullptr;
  MessageSink* progressWindow = nullptr;
  MessageSink* saveProgressWindow = nullptr;
  DeviceInfo* device = nullptr;
  PartitionInfo* partition = nullptr;
  uint8_t fatLoopOption = 255;
};

void Log(MessageSink* window, const std::string& source, const std::string& message, uint8_t level);
// "打开/创建设备失败:%s"
void LogOpenFailure(MessageSink* window, const std::string& source, const std::string& deviceName,
                    uint8_t level);
// "读取设备失败: %s,%I64d"
void LogReadFailure(MessageSink* window, const std::string& source, const std::string& deviceName,
                    uint8_t level, uint64_t offset);

// Progress helpers: counts are sent as their low 32 bits.
void SendProgressRange(MessageSink* window, uint64_t count);
void SendProgressPos(MessageSink* window, uint64_t count);
void SendProgressStep(MessageSink* window);
void SendScanProgress(MessageSink* window, const ScanProgress& progress, uint8_t flag);
void SendClose(MessageSink* window);

}  // namespace tessaly

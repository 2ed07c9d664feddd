// A progress bar on stderr with percentage and remaining time, drawn only
// when stderr is a terminal and --quiet is not given. As a MessageSink it
// follows the engine's progress messages (range, position, step); with
// TrackBytes it follows a byte counter (BytesSaved) instead; with SetDetail
// it adds a text of its own and redraws on a timer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <cstdint>
#include <string>

#include "engine/task/task_state.h"

namespace tessaly::cli {

class ProgressBar : public MessageSink {
 public:
  explicit ProgressBar(bool enabled);
  ~ProgressBar() override;

  // Follow `counter` (bytes) against `total` bytes; messages then only
  // trigger a redraw.
  void TrackBytes(const std::atomic<uint64_t>* counter, uint64_t total);
  intptr_t Send(uint32_t message, uintptr_t wParam, uintptr_t lParam) override;
  // Adds `detail()`'s text to the line and redraws it a few times a second
  // by itself, also while no message comes (a copy stuck on bad sectors).
  void SetDetail(std::function<std::string()> detail);
  // Clears the bar's line.
  void Finish();

 private:
  void Draw(bool force);
  void DrawLocked(bool force);

  bool enabled_;
  bool drawn_ = false;
  const std::atomic<uint64_t>* counter_ = nullptr;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  std::string detail_;  // the scan panel's counters, when a scan reports them
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  std::function<std::string()> detailText_;
  std::mutex mutex_;  // the ticker and the messages draw from two threads
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread ticker_;
};

}  // namespace tessaly::cli

/*
 * Add condenses each message into a few fields while the mailbox holds its lock, and Replay later
 * turns those fields into HandleMessage calls, so a run costs the window the same however long it
 * was.
 */
#include "ui/task/progress_fold.h"

#include <limits>

#include "ui/task/gui_sink.h"

namespace tessaly::ui {

void ProgressRun::Add(uint32_t message, uint32_t value) {
  switch (message) {
    case WM_TASK_PROGRESS_RANGE:
      *this = ProgressRun{};
      hasRange = true;
      range = value;
      break;
    case WM_TASK_PROGRESS_POS:
      endsWithPos = true;
      pos = value;
      break;
    case WM_TASK_PROGRESS_STEP:
      // Stops at the maximum: a count wrapped to 0 would make Replay skip the steps.
      if (steps < std::numeric_limits<uint32_t>::max()) ++steps;
      endsWithPos = false;
      break;
    default:
      break;
  }
}

// Steps go before the position, which they would overwrite: range 10, two steps, position 7
// replays as 10, 2, 7.
void ProgressRun::Replay(MessageWindow& window) const {
  if (hasRange) window.HandleMessage(WM_TASK_PROGRESS_RANGE, reinterpret_cast<uintptr_t>(&range), 0);
  if (steps > 0) window.HandleMessage(kMsgProgressSteps, reinterpret_cast<uintptr_t>(&steps), 0);
  if (endsWithPos) window.HandleMessage(WM_TASK_PROGRESS_POS, reinterpret_cast<uintptr_t>(&pos), 0);
}

void ScanRun::Add(const ScanProgress& progress, uint8_t flag) {
  if (flag == 1) {
    hasStart = true;
    start = progress;
    units = 0;
  } else if (flag == 0) {
    ++units;
    last = progress;
  }
}

void ScanRun::Replay(MessageWindow& window) const {
  if (hasStart) {
    const uint8_t flag = 1;
    window.HandleMessage(WM_SCAN_PROGRESS, reinterpret_cast<uintptr_t>(&start), reinterpret_cast<uintptr_t>(&flag));
  }
  if (units > 0)
    window.HandleMessage(kMsgScanUnits, reinterpret_cast<uintptr_t>(&last), reinterpret_cast<uintptr_t>(&units));
}

}  // namespace tessaly::ui

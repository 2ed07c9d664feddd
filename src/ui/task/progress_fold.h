// Folding of progress messages. A worker may send a progress message per
// record or per file; the windows need only the state those messages lead
// to. A run of range/position/step messages, or of scan-progress records,
// folds into at most three messages that leave a window in the same state
// as the whole run would have.
#pragma once

#include <cstdint>

#include "engine/task/task_state.h"

namespace tessaly::ui {

class MessageWindow;

// Messages of the desktop program only, outside the engine's ids: what a
// folded run is replayed with.
//   kMsgProgressSteps: wParam = const uint32_t* n; the same as n step messages
//   kMsgScanUnits:     wParam = const ScanProgress* (the last unit's counters),
//                      lParam = const uint64_t* n; the same as n unit records
constexpr uint32_t kMsgProgressSteps = 0x8001;
constexpr uint32_t kMsgScanUnits = 0x8002;

// Range, position and step messages to one window. The last range resets
// what came before it; steps after it add up; a position counts only when no
// step follows it (a step sets the position from the step counter).
struct ProgressRun {
  bool hasRange = false;
  uint32_t range = 0;
  uint32_t steps = 0;
  bool endsWithPos = false;
  uint32_t pos = 0;

  // `value` is the count the range and position messages carry.
  void Add(uint32_t message, uint32_t value);
  void Replay(MessageWindow& window) const;
};

// Scan-progress records to one window: the last start record (flag 1), then
// the number of unit records (flag 0) after it and the last one's counters.
// Records of other flags change nothing and are left out.
struct ScanRun {
  bool hasStart = false;
  ScanProgress start;
  uint64_t units = 0;
  ScanProgress last;

  void Add(const ScanProgress& progress, uint8_t flag);
  void Replay(MessageWindow& window) const;
};

}  // namespace tessaly::ui

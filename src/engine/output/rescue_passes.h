// The passes of an image copy from a failing disk, in the order that saves
// the most data with the fewest reads of bad areas: large reads of the good
// areas first, skipping ahead (further each time) after an error; then the
// edges of each failed area trimmed sector by sector; then what is left
// scraped sector by sector; then, if asked, the bad sectors retried. Each
// area is read at most once per pass, and the map says after every read
// what has been read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/output/bad_sector_map.h"
#include "engine/output/rescue_map.h"
#include "engine/task/task_state.h"

namespace tessaly {

// What a progress display shows of a running copy; written by the copy,
// read by the display's thread.
struct RescueProgress {
  std::atomic<uint64_t> rescued{0};    // bytes of the range read
  std::atomic<uint64_t> badBytes{0};   // bytes of the range that failed so far
  std::atomic<uint64_t> badAreas{0};   // runs of failed bytes
  std::atomic<uint64_t> rate{0};       // bytes read per second, lately
  std::atomic<int64_t> lastGoodRead{0};  // steady-clock nanoseconds of the last read that delivered
  std::atomic<int32_t> pass{0};        // 1..3 copying, 4 trimming, 5 scraping, 6.. retrying
};

struct RescueSettings {
  uint64_t start = 0;  // the range of the source copied
  uint64_t size = 0;
  uint64_t targetStart = 0;
  uint32_t sectorSize = 512;
  int retries = 0;  // passes over the bad sectors after scraping
  // Called after every read that changed the map (the mapfile writer); may be empty.
  std::function<void(const RescueMap&)> mapChanged;
  RescueProgress* progress = nullptr;
  std::atomic<uint64_t>* bytesDone = nullptr;  // bytes of the range read or failed (may be null)
};

// Runs the passes over the areas of `map` in the range that are not read
// yet, writing what reads to `target` and zeros for what does not.
// "读取设备失败" is logged for each large read that fails. False when a
// write fails (*writeError says why); a Stop ends it early with *cancelled.
bool RunRescuePasses(DeviceHandle& source, const std::string& sourceName, int target, const RescueSettings& settings,
                     RescueMap& map, MessageSink* log, bool* cancelled, std::string* writeError);

// The failed runs ('*', '/' and '-' areas joined) of the range.
std::vector<BadRange> FailedRuns(const RescueMap& map, uint64_t start, uint64_t size);

}  // namespace tessaly

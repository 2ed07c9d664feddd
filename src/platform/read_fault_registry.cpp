/*
 * Keeps the list of files with unreadable ranges and decides how far a read of them may go. The
 * list is filled from TESSALY_READ_FAULTS, once, and by SetReadFaultsOf, both through SetLocked.
 * g_mutex guards it, while g_any mirrors whether it holds anything, so that a read can skip the
 * lock when no faults are set.
 */
#include "platform/read_fault_registry.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace tessaly::platform {

namespace {

struct FaultyFile {
  FaultyFileKey key;
  ByteRanges ranges;
};

std::mutex g_mutex;
std::vector<FaultyFile> g_files;
std::atomic<bool> g_any{false};

// The caller holds g_mutex. New ranges replace the file's old ones instead of adding to them, and
// a failed `identify` leaves the list as it was.
bool SetLocked(const std::string& path, const ByteRanges& ranges, IdentifyFaultyFile identify) {
  FaultyFileKey key;
  if (!identify(path, &key)) return false;
  std::erase_if(g_files, [&](const FaultyFile& f) { return f.key == key; });
  if (!ranges.empty()) g_files.push_back({key, ranges});
  g_any = !g_files.empty();
  return true;
}

}  // namespace

std::vector<ReadFaultEntry> ParseReadFaults(const std::string& text) {
  std::vector<ReadFaultEntry> entries;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(at, end - at);
    // Moves on before the skip below, which would otherwise meet the same entry forever.
    at = end + 1;
    const size_t colon = entry.rfind(':');
    if (colon == std::string::npos) continue;
    ReadFaultEntry parsed{entry.substr(0, colon), {}};
    const char* p = entry.c_str() + colon + 1;
    while (*p != '\0') {
      char* stop = nullptr;
      const uint64_t start = std::strtoull(p, &stop, 10);
      if (*stop != '+') break;
      const uint64_t length = std::strtoull(stop + 1, &stop, 10);
      parsed.ranges.emplace_back(start, length);
      if (*stop != ',') break;
      p = stop + 1;
    }
    entries.push_back(std::move(parsed));
  }
  return entries;
}

void LoadReadFaultsFromEnvironment(IdentifyFaultyFile identify) {
  static std::once_flag once;
  std::call_once(once, [identify] {
    const char* text = std::getenv("TESSALY_READ_FAULTS");
    if (text == nullptr) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const ReadFaultEntry& entry : ParseReadFaults(text)) SetLocked(entry.path, entry.ranges, identify);
  });
}

bool SetReadFaultsOf(const std::string& path, const ByteRanges& ranges, IdentifyFaultyFile identify) {
  // Has to come before the lock, since loading takes the same non-recursive mutex. It also lets
  // the ranges given here win over the environment's for the same file.
  LoadReadFaultsFromEnvironment(identify);
  std::lock_guard<std::mutex> lock(g_mutex);
  return SetLocked(path, ranges, identify);
}

void ClearReadFaultRegistry() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_files.clear();
  g_any = false;
}

bool AnyReadFaults() { return g_any; }

namespace {
std::atomic<uint64_t> g_failedReads{0};
}  // namespace

uint64_t ReadFaultsHit() { return g_failedReads.load(); }

// With the range 1024+512, a read of 4096 bytes at 0 is cut to 1024, one at 1024 fails, and one at
// 1536 passes whole. A cut only ever lowers `end`, so the ranges may stand in any order.
bool ClipReadToFaults(const FaultyFileKey& key, uint64_t offset, uint64_t* length) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const FaultyFile& f : g_files) {
    if (!(f.key == key)) continue;
    uint64_t end = offset + *length;
    for (const auto& [start, size] : f.ranges) {
      if (size == 0 || start >= end || start + size <= offset) continue;
      if (start <= offset) {
        g_failedReads.fetch_add(1);
        return false;
      }
      end = start;
    }
    *length = end - offset;
  }
  return true;
}

}  // namespace tessaly::platform

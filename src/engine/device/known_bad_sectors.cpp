#include "engine/device/known_bad_sectors.h"

namespace tessaly {

bool KnownBadSectors::Touches(uint64_t offset, uint64_t length) const {
  if (!enabled || ranges_.empty() || length == 0) return false;
  const uint64_t end = offset + length < offset ? UINT64_MAX : offset + length;
  // The last range starting before `end` is the only one that can overlap:
  // ranges never touch one another.
  auto it = ranges_.lower_bound(end);
  if (it == ranges_.begin()) return false;
  --it;
  return it->second > offset;
}

void KnownBadSectors::Add(uint64_t offset, uint64_t length) {
  if (!enabled || length == 0) return;
  uint64_t start = offset;
  uint64_t end = offset + length < offset ? UINT64_MAX : offset + length;
  auto it = ranges_.upper_bound(start);
  if (it != ranges_.begin()) {
    auto before = std::prev(it);
    if (before->second >= start) {
      start = before->first;
      if (before->second > end) end = before->second;
      it = ranges_.erase(before);
    }
  }
  while (it != ranges_.end() && it->first <= end) {
    if (it->second > end) end = it->second;
    it = ranges_.erase(it);
  }
  if (ranges_.size() >= kMaxRanges) return;
  ranges_[start] = end;
}

}  // namespace tessaly

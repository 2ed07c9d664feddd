/*
 * Resolves operator text to one partition by scanning device.partitions in order, by position
 * after a '#' or else by exact name; the result points at the device's own element, not a copy, so
 * it holds only while that element stays in place.
 */
#include "engine/device/partition_lookup.h"

#include <charconv>

namespace tessaly {

PartitionLookup FindPartition(DeviceInfo& device, const std::string& text) {
  PartitionLookup result;
  if (text.size() > 1 && text[0] == '#') {
    size_t wanted = 0;
    const char* first = text.data() + 1;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, wanted);
    // Leftover characters fail too: "#3x" parses 3 but stops before the x, giving BadIndex.
    if (ec != std::errc() || end != last) {
      result.status = PartitionLookupStatus::BadIndex;
      return result;
    }
    size_t i = 0;
    for (PartitionInfo& p : device.partitions) {
      if (i == wanted) {
        result.status = PartitionLookupStatus::Found;
        result.partition = &p;
        result.index = i;
        return result;
      }
      ++i;
    }
    return result;
  }
  size_t i = 0;
  for (PartitionInfo& p : device.partitions) {
    if (p.name == text) {
      if (result.matches.empty()) {
        result.partition = &p;
        result.index = i;
      }
      result.matches.push_back(i);
    }
    ++i;
  }
  if (result.matches.size() == 1) {
    result.status = PartitionLookupStatus::Found;
  } else if (result.matches.size() > 1) {
    // A name shared by several partitions names none of them.
    result.status = PartitionLookupStatus::Ambiguous;
    // index still holds the first match here; matches lists all the candidates.
    result.partition = nullptr;
  }
  return result;
}

}  // namespace tessaly

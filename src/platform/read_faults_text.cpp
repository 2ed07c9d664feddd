/*
 * Turns the fault text into paths with their ranges, splitting at semicolons, then at the last
 * colon, then at commas: "a.img:0+512,1024+512" gives a.img with (0, 512) and (1024, 512).
 */
#include "platform/read_faults_text.h"

#include <cstdlib>

namespace tessaly::platform {

std::vector<ReadFaultEntry> ParseReadFaults(const std::string& text) {
  std::vector<ReadFaultEntry> entries;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(at, end - at);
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
    // An entry whose first range has no '+' is still kept, with an empty list.
    entries.push_back(std::move(parsed));
  }
  return entries;
}

}  // namespace tessaly::platform

// The text of TESSALY_READ_FAULTS: "PATH:START+LENGTH,START+LENGTH;PATH2:...".
// Plain text code shared by every system's read-fault hook.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::platform {

struct ReadFaultEntry {
  std::string path;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;  // (start, length) in bytes
};

// The last colon of an entry ends its path, so "C:\x.img:0+512" names
// C:\x.img. Entries without a colon are passed over; a range list stops at
// the first malformed range.
std::vector<ReadFaultEntry> ParseReadFaults(const std::string& text);

}  // namespace tessaly::platform

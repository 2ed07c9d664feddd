// Unreadable byte ranges of chosen files, for tests: the registry every
// system's read hook consults, and the text of TESSALY_READ_FAULTS
// ("PATH:START+LENGTH,START+LENGTH;PATH2:..."). Plain code shared by the
// POSIX and Windows hooks; each names files by its own identity.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::platform {

using ByteRanges = std::vector<std::pair<uint64_t, uint64_t>>;  // (start, length) in bytes

struct ReadFaultEntry {
  std::string path;
  ByteRanges ranges;
};

// The last colon of an entry ends its path, so "C:\x.img:0+512" names
// C:\x.img. Entries without a colon are passed over; a range list stops at
// the first malformed range.
std::vector<ReadFaultEntry> ParseReadFaults(const std::string& text);

// A file as the system knows it whatever name opened it (device and inode,
// or volume serial and file index).
struct FaultyFileKey {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FaultyFileKey&) const = default;
};
using IdentifyFaultyFile = bool (*)(const std::string& path, FaultyFileKey* key);

// Loads TESSALY_READ_FAULTS once per process, naming files with `identify`.
void LoadReadFaultsFromEnvironment(IdentifyFaultyFile identify);
// Replaces the ranges of the file at `path` (none: the file reads normally);
// false when it cannot be identified.
bool SetReadFaultsOf(const std::string& path, const ByteRanges& ranges, IdentifyFaultyFile identify);
void ClearReadFaultRegistry();
// Cheap test before identifying the file of every read.
bool AnyReadFaults();
// A read of *length bytes at `offset` of the file: false when it starts in an
// unreadable range; else *length is cut to stop short at the first one, as
// a disk read does.
bool ClipReadToFaults(const FaultyFileKey& key, uint64_t offset, uint64_t* length);

}  // namespace tessaly::platform

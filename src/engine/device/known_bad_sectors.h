// The sectors one open device failed to read. On a dying disk each read of
// a bad sector can take seconds and wears the disk further, so an operation
// (a save, a scan, a carve, a mount) asks for each bad sector once: later
// reads that touch it fail at once. Image copy asks again on purpose (its
// trimming, scraping and retry passes) and turns this off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace tessaly {

class KnownBadSectors {
 public:
  // True when a remembered bad range overlaps [offset, offset + length).
  bool Touches(uint64_t offset, uint64_t length) const;
  // Remembers [offset, offset + length) as unreadable, joined with ranges it
  // touches. Past a bound on the ranges kept (a disk failing everywhere),
  // new ones are not remembered: they are only asked for again.
  void Add(uint64_t offset, uint64_t length);

  bool enabled = true;

 private:
  static constexpr size_t kMaxRanges = size_t{1} << 16;
  std::map<uint64_t, uint64_t> ranges_;  // start -> end, none touching another
};

}  // namespace tessaly

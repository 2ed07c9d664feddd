// The bad-sector map of an image copy: a text file beside the target that
// says what was copied and which source ranges could not be read, so that a
// later run can try just those again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly {

// One unreadable range of the source, in source bytes.
struct BadRange {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// What was copied (source start, target start, size, sector size) and the
// unreadable source ranges. The file: "key value" lines, then one
// "OFFSET LENGTH" line per range; lines starting with "#" are comments.
struct BadSectorMap {
  uint64_t sourceStart = 0;
  uint64_t targetStart = 0;
  uint64_t size = 0;
  uint32_t sectorSize = 512;
  std::vector<BadRange> ranges;
};
bool WriteBadSectorMap(const std::string& path, const BadSectorMap& map, std::string* why);
bool ReadBadSectorMap(const std::string& path, BadSectorMap* map, std::string* why);

}  // namespace tessaly

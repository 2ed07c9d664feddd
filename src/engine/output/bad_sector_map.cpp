// Writing and reading the bad-sector map of an image copy.
#include "engine/output/bad_sector_map.h"
#include "engine/output/small_text_file.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/util/bytes.h"
#include "platform/platform_file.h"
#include "platform/platform_output.h"

namespace tessaly {

namespace {

// Text past 63 characters would be cut. A number takes at most 20 digits, which leaves ample room
// for the short keys used here.
std::string Line(const char* key, uint64_t value) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %" PRIu64 "\n", key, value);
  return text;
}

}  // namespace

// The header lines come before the ranges because ReadBadSectorMap checks each range against the
// source start and size it has read by then.
bool WriteBadSectorMap(const std::string& path, const BadSectorMap& map, std::string* why) {
  std::string text =
      "# tessaly bad-sector map: source ranges an image copy could not read; they stand as zeros in the target\n";
  text += Line("source-start", map.sourceStart) + Line("target-start", map.targetStart) + Line("size", map.size) +
          Line("sector-size", map.sectorSize) + "# offset length (source bytes)\n";
  for (const BadRange& r : map.ranges) {
    char line[64];
    std::snprintf(line, sizeof line, "%" PRIu64 " %" PRIu64 "\n", r.offset, r.length);
    text += line;
  }
  const int handle = platform::CreateOrTruncateFile(path, why);
  if (handle < 0) return false;
  const bool written = platform::PositionedWrite(handle, text.data(), text.size(), 0, why);
  // The file is closed even after a failed write; the null then keeps the write's reason in `why`.
  const bool closed = platform::CloseOutput(handle, written ? why : nullptr);
  return written && closed;
}

bool ReadBadSectorMap(const std::string& path, BadSectorMap* map, std::string* why) {
  // A map lists at most one range per sector of the copy; a file beyond this
  // is not a map a retry could use.
  constexpr uint64_t kMaxMapBytes = 64u << 20;
  std::string text;
  if (!ReadSmallTextFile(path, kMaxMapBytes, "not a bad-sector map (too large)", &text, why)) return false;

  BadSectorMap m;
  // Marks source-start, target-start, size and sector-size, in that order; all four must turn up.
  bool headerSeen[4] = {};
  bool ok = true;
  for (size_t begin = 0; ok && begin < text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    // Only the first 255 characters of a line are parsed, and the last line may lack its newline.
    const std::string line = text.substr(begin, std::min<size_t>(end - begin, 255));
    begin = end + 1;
    if (line.empty() || line[0] == '#') continue;
    uint64_t a = 0, b = 0;
    char key[32] = {};
    // A range line starts with a digit, which the key pattern cannot match, so it falls through to
    // the second sscanf.
    if (std::sscanf(line.c_str(), "%31[a-z-] %" SCNu64, key, &a) == 2) {
      const std::string k = key;
      if (k == "source-start") {
        m.sourceStart = a;
        headerSeen[0] = true;
      } else if (k == "target-start") {
        m.targetStart = a;
        headerSeen[1] = true;
      } else if (k == "size") {
        m.size = a;
        headerSeen[2] = true;
      } else if (k == "sector-size" && IsSaneSectorSize(a)) {
        m.sectorSize = static_cast<uint32_t>(a);
        headerSeen[3] = true;
      } else {
        // An unknown key or an unacceptable sector size rejects the whole file.
        ok = false;
      }
    } else if (std::sscanf(line.c_str(), "%" SCNu64 " %" SCNu64, &a, &b) == 2 && b > 0 && a >= m.sourceStart &&
               a - m.sourceStart < m.size && b <= m.size - (a - m.sourceStart)) {
      // The bounds are tested by subtraction, so huge numbers cannot wrap. With source start 1000
      // and size 4096, the range 4584 512 just fits: 4584 - 1000 = 3584, leaving 512.
      m.ranges.push_back({a, b});  // bounded by the file's size
    } else {
      ok = false;
    }
  }
  // A file without ranges passes, but not one lacking a header line. On failure `*map` is left
  // untouched.
  if (!ok || !(headerSeen[0] && headerSeen[1] && headerSeen[2] && headerSeen[3])) {
    if (why) *why = "not a bad-sector map (or a damaged one)";
    return false;
  }
  *map = std::move(m);
  return true;
}

}  // namespace tessaly

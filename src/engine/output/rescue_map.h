// The state of a rescue: every byte of the source is in one area whose
// status says how far reading it has gone, kept in the mapfile format of
// GNU ddrescue so that either program can resume the other's copy:
//
//   # comment lines
//   0x00100000     *               1          (current position, status, pass)
//   0x00000000  0x00100000  +                 (position, size, status)
//   ...
//
// Area statuses: '?' not tried yet, '*' failed in a large read (its edges
// not trimmed yet), '/' edges trimmed, the inside not scraped yet, '-' a
// sector that failed on its own, '+' read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tessaly {

enum RescueStatus : char {
  RescueNonTried = '?',
  RescueNonTrimmed = '*',
  RescueNonScraped = '/',
  RescueBadSector = '-',
  RescueFinished = '+',
};

struct RescueArea {
  uint64_t pos = 0;
  uint64_t size = 0;
  char status = RescueNonTried;
};

class RescueMap {
 public:
  // One area of `size` bytes, all not tried.
  explicit RescueMap(uint64_t size = 0);

  uint64_t Extent() const { return extent_; }
  // Sets [pos, pos + size) to `status` (clipped to the extent); neighbours
  // of the same status are joined.
  void Mark(uint64_t pos, uint64_t size, char status);
  // The areas that overlap [pos, pos + size), clipped to it, in order.
  std::vector<RescueArea> AreasIn(uint64_t pos, uint64_t size) const;
  std::vector<RescueArea> Areas() const { return AreasIn(0, extent_); }
  // The status at `pos` (RescueNonTried past the extent).
  char StatusAt(uint64_t pos) const;
  // Bytes of [pos, pos + size) that have `status`.
  uint64_t BytesWith(char status, uint64_t pos, uint64_t size) const;

  // Where the copy is and what it does there, for a resume.
  uint64_t currentPos = 0;
  char currentStatus = RescueNonTried;  // '?', '*', '/', '-', '+' (and ddrescue's 'F', 'G')
  int currentPass = 1;

 private:
  struct Span {
    uint64_t end;
    char status;
  };
  std::map<uint64_t, Span> spans_;  // by start; contiguous from 0 to extent_
  uint64_t extent_ = 0;

  std::map<uint64_t, Span>::iterator SplitAt(uint64_t pos);
};

// The mapfile text of `map` (comment lines name the program and `commandLine`).
std::string RescueMapText(const RescueMap& map, const std::string& commandLine, bool finished);
// Parses a mapfile; false with *why when the text is not one (areas not
// contiguous from 0, an unknown status, a bad number). Lines that start with
// '#' and blank lines are passed over.
bool ParseRescueMap(const std::string& text, RescueMap* map, std::string* why);

// Writes the map to `path` in one step (a new file, then renamed over the old).
bool WriteRescueMapFile(const std::string& path, const RescueMap& map, const std::string& commandLine, bool finished,
                        std::string* why);
// Reads a mapfile; false with *why when it cannot be read or is not one.
bool ReadRescueMapFile(const std::string& path, RescueMap* map, std::string* why);

}  // namespace tessaly

// The area map of a rescue and its mapfile text.
#include "engine/output/rescue_map.h"
#include "engine/output/small_text_file.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform_file.h"
#include "platform/platform_output.h"

namespace tessaly {

// A size of 0 leaves no spans at all. Otherwise a span starts at 0 from the beginning, which lets
// the lookups step back from upper_bound without testing for begin().
RescueMap::RescueMap(uint64_t size) : extent_(size) {
  if (size > 0) spans_.emplace(0, Span{size, RescueNonTried});
}

// Makes `pos` the start of a span (pos < extent_) and returns it.
std::map<uint64_t, RescueMap::Span>::iterator RescueMap::SplitAt(uint64_t pos) {
  auto it = spans_.upper_bound(pos);
  --it;  // the span holding pos
  if (it->first == pos) return it;
  // Cutting a span 0 to 100 at 40 leaves 0 to 40 and adds 40 to 100 with the same status. Until
  // Mark has finished, two neighbours may therefore share a status.
  const Span tail{it->second.end, it->second.status};
  it->second.end = pos;
  return spans_.emplace_hint(std::next(it), pos, tail);
}

// Cuts the spans at both ends of the range, collapses what lies between into one and joins it with
// its neighbours, so no two neighbours share a status afterwards. With 100 untried bytes, Mark(20,
// 30, '+') leaves 0-20 '?', 20-50 '+' and 50-100 '?'; Mark(50, 500, '+') is then clipped and
// leaves 0-20 '?' and 20-100 '+'.
void RescueMap::Mark(uint64_t pos, uint64_t size, char status) {
  if (pos >= extent_ || size == 0) return;
  // The size is clipped before it is added, so the sum cannot overflow.
  const uint64_t end = std::min(extent_, pos + std::min(size, extent_ - pos));
  auto first = SplitAt(pos);
  // No span starts at extent_, so a range that reaches the end needs no second cut.
  if (end < extent_) SplitAt(end);
  first = spans_.find(pos);
  auto last = spans_.lower_bound(end);
  spans_.erase(std::next(first), last);
  first->second = Span{end, status};
  // Join with the neighbours of the same status.
  auto next = std::next(first);
  // One neighbour on each side is enough, as the span beyond it already has another status.
  if (next != spans_.end() && next->second.status == status) {
    first->second.end = next->second.end;
    spans_.erase(next);
  }
  if (first != spans_.begin()) {
    auto prev = std::prev(first);
    if (prev->second.status == status) {
      // The earlier span is the one kept, because a span's start is its key in the map.
      prev->second.end = first->second.end;
      spans_.erase(first);
    }
  }
}

std::vector<RescueArea> RescueMap::AreasIn(uint64_t pos, uint64_t size) const {
  std::vector<RescueArea> out;
  if (pos >= extent_ || size == 0) return out;
  const uint64_t end = pos + std::min(size, extent_ - pos);
  auto it = spans_.upper_bound(pos);
  --it;
  for (; it != spans_.end() && it->first < end; ++it) {
    // The first and last spans may stick out of the range: with spans 0-20 and 20-50, asking for
    // 20 bytes at 10 gives 10-20 and 20-30.
    const uint64_t a = std::max(pos, it->first), b = std::min(end, it->second.end);
    out.push_back({a, b - a, it->second.status});
  }
  return out;
}

char RescueMap::StatusAt(uint64_t pos) const {
  // This also covers an empty map, where there would be no span to step back to.
  if (pos >= extent_) return RescueNonTried;
  return std::prev(spans_.upper_bound(pos))->second.status;
}

uint64_t RescueMap::BytesWith(char status, uint64_t pos, uint64_t size) const {
  uint64_t total = 0;
  for (const RescueArea& a : AreasIn(pos, size))
    if (a.status == status) total += a.size;
  return total;
}

namespace {

bool IsAreaStatus(char c) {
  return c == RescueNonTried || c == RescueNonTrimmed || c == RescueNonScraped || c == RescueBadSector ||
         c == RescueFinished;
}

// ddrescue's current-status letters: the area statuses, and 'F' (filling)
// and 'G' (generating) of its other modes.
bool IsCurrentStatus(char c) { return IsAreaStatus(c) || c == 'F' || c == 'G'; }

// A number as ddrescue writes and reads them: "0x..." hexadecimal or decimal.
bool ParseNumber(const std::string& word, uint64_t* value) {
  // strtoull accepts a sign and would turn "-1" into a huge positive number.
  if (word.empty() || word[0] == '-' || word[0] == '+') return false;
  // strtoull leaves errno alone on success, so an old error would look like an overflow.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(word.c_str(), &end, 0);
  // The end test refuses trailing characters, such as the k in "12k".
  if (errno != 0 || end == word.c_str() || *end != '\0') return false;
  *value = v;
  return true;
}

// A carriage return separates words too, so lines ending in CR LF parse like the others.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// Eight digits are the minimum, not a limit: 1 MiB gives 0x00100000, and larger values grow to up
// to 16 digits.
std::string Hex(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08" PRIX64, v);
  return text;
}

}  // namespace

std::string RescueMapText(const RescueMap& map, const std::string& commandLine, bool finished) {
  std::string text = "# Mapfile. Created by tessaly\n";
  text += "# Command line: " + commandLine + "\n";
  // A comment line only: ParseRescueMap passes over it, so this flag does not survive a round
  // trip.
  if (finished) text += "# Finished\n";
  text += "# current_pos  current_status  current_pass\n";
  text += Hex(map.currentPos) + "     " + map.currentStatus + "               " + std::to_string(map.currentPass) +
          "\n";
  text += "#      pos        size  status\n";
  for (const RescueArea& a : map.Areas()) text += Hex(a.pos) + "  " + Hex(a.size) + "  " + a.status + "\n";
  return text;
}

// The first line that is neither blank nor a comment must be the current position; those after it
// are areas. Line numbers in *why count blank and comment lines too. *out is assigned only at the
// end, so a failed parse leaves it as it was.
bool ParseRescueMap(const std::string& text, RescueMap* out, std::string* why) {
  auto fail = [&](size_t lineNo, const std::string& what) {
    if (why) *why = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  struct Entry {
    uint64_t pos, size;
    char status;
  };
  std::vector<Entry> entries;
  bool haveCurrent = false;
  uint64_t currentPos = 0;
  char currentStatus = RescueNonTried;
  int currentPass = 1;
  size_t lineNo = 0;
  // The last line needs no newline: nl then becomes the text's size, and at moves past it, which
  // ends the loop.
  for (size_t at = 0; at <= text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(at, nl - at);
    at = nl + 1;
    ++lineNo;
    const std::vector<std::string> w = Words(line);
    if (w.empty() || w[0][0] == '#') continue;
    if (!haveCurrent) {
      // "pos status [pass]"
      if (w.size() < 2 || w.size() > 3 || w[1].size() != 1 || !ParseNumber(w[0], &currentPos) ||
          !IsCurrentStatus(w[1][0]))
        return fail(lineNo, "not a current-position line");
      currentStatus = w[1][0];
      uint64_t pass = 1;
      if (w.size() == 3 && (!ParseNumber(w[2], &pass) || pass > 1000)) return fail(lineNo, "bad pass number");
      // A pass of 0 is accepted and raised to 1.
      currentPass = static_cast<int>(std::max<uint64_t>(pass, 1));
      haveCurrent = true;
      continue;
    }
    Entry e{};
    if (w.size() != 3 || w[2].size() != 1 || !ParseNumber(w[0], &e.pos) || !ParseNumber(w[1], &e.size) ||
        !IsAreaStatus(w[2][0]))
      return fail(lineNo, "not a \"pos size status\" line");
    e.status = w[2][0];
    // The sum cannot overflow, because the size check below has already passed for the previous
    // entry.
    const uint64_t expected = entries.empty() ? 0 : entries.back().pos + entries.back().size;
    if (e.pos != expected) return fail(lineNo, "areas do not follow each other");
    if (e.size == 0 || e.size > UINT64_MAX - e.pos) return fail(lineNo, "bad area size");
    entries.push_back(e);
  }
  if (!haveCurrent) {
    if (why) *why = "no current-position line";
    return false;
  }
  // The areas follow each other from 0, so the end of the last one is the extent; without areas
  // the map is empty.
  RescueMap map(entries.empty() ? 0 : entries.back().pos + entries.back().size);
  // Untried areas are skipped since the new map starts out untried.
  for (const Entry& e : entries)
    if (e.status != RescueNonTried) map.Mark(e.pos, e.size, e.status);
  map.currentPos = currentPos;
  map.currentStatus = currentStatus;
  map.currentPass = currentPass;
  *out = std::move(map);
  return true;
}

bool WriteRescueMapFile(const std::string& path, const RescueMap& map, const std::string& commandLine, bool finished,
                        std::string* why) {
  const std::string text = RescueMapText(map, commandLine, finished);
  // The old map stays in place until the new one is written and closed, so a failed write costs
  // only the temporary file.
  const std::string temporary = path + ".new";
  const int handle = platform::CreateOrTruncateFile(temporary, why);
  if (handle < 0) return false;
  const bool written = platform::PositionedWrite(handle, text.data(), text.size(), 0, why);
  // Closing can report a write error late, so its result counts too. After a failed write it gets
  // no *why, which keeps the first reason.
  const bool closed = platform::CloseOutput(handle, written ? why : nullptr);
  if (!written || !closed) {
    platform::RemoveFile(temporary);
    return false;
  }
  if (!platform::ReplaceFile(temporary, path)) {
    if (why) *why = "cannot replace it";
    platform::RemoveFile(temporary);
    return false;
  }
  return true;
}

bool ReadRescueMapFile(const std::string& path, RescueMap* map, std::string* why) {
  // One line per area; a map of this size lists millions of areas, more than
  // any copy makes.
  constexpr uint64_t kMaxMapBytes = 256u << 20;
  std::string text;
  if (!ReadSmallTextFile(path, kMaxMapBytes, "not a mapfile (too large)", &text, why)) return false;
  return ParseRescueMap(text, map, why);
}

}  // namespace tessaly

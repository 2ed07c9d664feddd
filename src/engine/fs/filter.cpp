/*
 * Marks the nodes of a mounted tree that pass a name, size and date filter, and turns sizes and
 * date texts into the bounds compared against. All tree walks share one template, which calls the
 * NodePasses overload for the node type; each overload ends in NamePasses. A pass is recorded by
 * writing the settings' generation into filterMark, so marks left under another generation do not
 * count and need no clearing. Date bounds must suit the tree: packed days for cluster nodes, ticks
 * for record nodes.
 */
#include "engine/fs/filter.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>
#include <vector>

#include "engine/text/date_text.h"

namespace tessaly {

namespace {

// Case folding for the name test: ASCII, Latin-1, Greek and Cyrillic
// capitals; every other character stands for itself (CJK has no case).
char16_t Fold(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 32;
  // 0xD7 is the multiplication sign; adding 32 would fold it into the division sign, 0xF7.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x391 && c <= 0x3A9) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  // These capitals lie 80 below their small letters, not 32: U+0401 folds to U+0451.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

bool EqualFolded(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// An empty part is found in every text, even an empty one.
bool ContainsFolded(std::u16string_view text, std::u16string_view part) {
  if (part.size() > text.size()) return false;
  for (size_t i = 0; i + part.size() <= text.size(); ++i)
    if (EqualFolded(text.substr(i, part.size()), part)) return true;
  return false;
}

bool ParseNumber(std::string_view text, int64_t* value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // At most nine characters, so the date arithmetic done on the value cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  // The whole text must be used up: "12a" fails, although *value is already 12 by then.
  return ec == std::errc() && end == text.data() + text.size();
}

constexpr int64_t kTicksPerSecond = 10000000;

bool IsDeletedKind(uint8_t kind) { return kind == DeletedDirectory || kind == DeletedFile; }

bool MayPass(const FilterSettings& s, uint8_t kind) { return IsDeletedKind(kind) ? s.ShowDeleted() : s.ShowNormal(); }

// Post-order walk from a top folder: a folder is marked when one of its
// descendants passes or when it passes itself; files are marked when they
// pass. `seen` holds the folders already walked in this pass.
template <typename Node>
void MarkFrom(Node* top, const FilterSettings& s, std::unordered_set<const Node*>& seen) {
  if (top == nullptr || !seen.insert(top).second) return;
  const uint32_t gen = static_cast<uint32_t>(s.generation);
  struct Frame {
    Node* dir;
    size_t next;
  };
  std::vector<Frame> stack{{top, 0}};

  // A child folder whose walk has ended decides about itself and its parent.
  auto settleFolder = [&](Node& parent, Node& child) {
    // A marked child had a passing descendant, so its own test is skipped and the mark climbs one
    // level.
    if (child.filterMark == gen) {
      parent.filterMark = gen;
    } else if (MayPass(s, child.Kind()) && NodePasses(s, child)) {
      child.filterMark = gen;
      parent.filterMark = gen;
    }
  };

  while (!stack.empty()) {
    // An index rather than a reference, because the push_back below may move the frames.
    const size_t top_index = stack.size() - 1;
    Node* dir = stack[top_index].dir;
    if (stack[top_index].next >= dir->children.size()) {
      stack.pop_back();
      // The top folder has no parent frame, so its own name and date are not tested here; a
      // passing child marks it.
      if (!stack.empty()) settleFolder(*stack.back().dir, *dir);
      continue;
    }
    Node* child = dir->children[stack[top_index].next++];
    if (child == nullptr) continue;
    if (child->IsDirectory()) {
      // A folder met again is not entered twice, which also ends cycles; the mark it has so far,
      // or its own test, decides for this parent.
      if (seen.insert(child).second)
        stack.push_back({child, 0});
      else
        settleFolder(*dir, *child);
    } else if (MayPass(s, child->Kind()) && NodePasses(s, *child)) {
      child->filterMark = gen;
      dir->filterMark = gen;
    }
  }
}

template <typename Tree>
void MarkTree(Tree& tree, const FilterSettings& settings) {
  using Node = typename Tree::Map::mapped_type;
  // Shared by both walks, so a folder reachable from both tops is walked once.
  std::unordered_set<const Node*> seen;
  MarkFrom(tree.Root(), settings, seen);
  MarkFrom(tree.ExtraFound(), settings, seen);
}

}  // namespace

uint64_t SizeBound(uint64_t number, unsigned unitIndex) {
  // Each unit is 1024 times the one before: 3 with unit 2 gives 3 << 20 = 3145728.
  switch (unitIndex) {
    case 0: return number;
    case 1: return number << 10;
    case 2: return number << 20;
    case 3: return number << 30;
    case 4: return (number & 0xFFFFFFFFu) << 40;
    default: return number;
  }
}

// Takes year-month-day, split at the first two hyphens; *bound is left untouched when the result
// is false.
bool DateBoundFromText(const std::string& text, bool ntfs, bool upper, uint64_t* bound) {
  const size_t first = text.find('-');
  if (first == std::string::npos) return false;
  const size_t second = text.find('-', first + 1);
  if (second == std::string::npos) return false;
  int64_t year = 0, month = 0, day = 0;
  const std::string_view all(text);
  if (!ParseNumber(all.substr(0, first), &year) || !ParseNumber(all.substr(first + 1, second - first - 1), &month) ||
      !ParseNumber(all.substr(second + 1), &day))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;

  // 2024-3-15 packs to 44 * 512 + 3 * 32 + 15 = 22639; a year before 1980 gives a negative number,
  // clamped to 0.
  if (!ntfs) {
    // The FAT test compares the packed date alone, so the day itself is the
    // bound at both ends.
    const int64_t packed = (year - 1980) * 512 + month * 32 + day;
    *bound = static_cast<uint64_t>(std::clamp<int64_t>(packed, 0, 0xFFFFFFFF));
    return true;
  }
  // NTFS: the day in the display zone, from its first to its last tick.
  year = std::clamp<int64_t>(year, 1601, 30000);
  int64_t seconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 -
                    kDisplayZoneSeconds;
  // The upper bound is the next midnight less one tick, so both bounds are inclusive and lie
  // 863999999999 ticks apart.
  if (upper) seconds += 86400;
  int64_t ticks = seconds * kTicksPerSecond - (upper ? 1 : 0);
  *bound = ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
  return true;
}

// True when `extension` is one of the extensions the pattern lists: parts
// split at ";", "," or blanks, each with an optional leading "*." or ".".
bool ExtensionListed(std::u16string_view pattern, std::u16string_view extension) {
  const auto separator = [](char16_t c) { return c == u';' || c == u',' || c == u' ' || c == u'\t'; };
  size_t i = 0;
  while (i < pattern.size()) {
    while (i < pattern.size() && separator(pattern[i])) ++i;
    size_t end = i;
    while (end < pattern.size() && !separator(pattern[end])) ++end;
    std::u16string_view part = pattern.substr(i, end - i);
    // "*.jpg; .png,txt" lists jpg, png and txt. No other wildcard is known: "*.*" leaves a literal
    // "*".
    if (part.size() >= 2 && part[0] == u'*' && part[1] == u'.') {
      part.remove_prefix(2);
    } else if (!part.empty() && part[0] == u'.') {
      part.remove_prefix(1);
    }
    if (!part.empty() && EqualFolded(part, extension)) return true;
    i = end;
  }
  return false;
}

bool NamePasses(const FilterSettings& settings, const std::u16string& name) {
  switch (settings.nameMode) {
    case NameExtension: {
      const size_t dot = name.rfind(u'.');
      // The text after the last dot counts, so "a.tar.gz" is tested as "gz"; a name without a dot
      // fails.
      if (dot == std::u16string::npos) return false;
      return ExtensionListed(settings.pattern, std::u16string_view(name).substr(dot + 1));
    }
    case NameExact:
      return EqualFolded(name, settings.pattern);
    case NameContains:
      return ContainsFolded(name, settings.pattern);
    default:
      return true;
  }
}

bool NodePasses(const FilterSettings& s, const ClusterNode& node) {
  // Folders skip the size test but must still pass date and name.
  if (!node.IsDirectory() && (node.size < s.sizeMin || node.size > s.sizeMax)) return false;
  const uint32_t date = node.modifyDate;
  if (date < static_cast<uint32_t>(s.dateMin) || date > static_cast<uint32_t>(s.dateMax)) return false;
  return NamePasses(s, node.name);
}

bool NodePasses(const FilterSettings& s, const RecordNode& node) {
  const bool datePasses = s.dateMin <= node.modifyTime && node.modifyTime <= s.dateMax;
  // A folder passes here whatever its size; one that fails here fails below too, since date and
  // name are tested again.
  if (node.IsDirectory() && datePasses && NamePasses(s, node.name)) return true;
  return node.size >= s.sizeMin && node.size <= s.sizeMax && datePasses && NamePasses(s, node.name);
}

void MarkClusterTree(ClusterTree& tree, const FilterSettings& settings) { MarkTree(tree, settings); }
void MarkRecordTree(RecordTree& tree, const FilterSettings& settings) { MarkTree(tree, settings); }

void MarkCarvedTree(CarvedTree& tree, const FilterSettings& settings) {
  std::unordered_set<const CarvedNode*> seen;
  MarkFrom(tree.root, settings, seen);
}

// Carved nodes are tested by size and name; the date bounds play no part.
bool NodePasses(const FilterSettings& s, const CarvedNode& node) {
  if (!node.IsDirectory() && (node.size < s.sizeMin || node.size > s.sizeMax)) return false;
  return NamePasses(s, node.name);
}

bool NamesEqualIgnoringCase(std::u16string_view a, std::u16string_view b) { return EqualFolded(a, b); }

}  // namespace tessaly

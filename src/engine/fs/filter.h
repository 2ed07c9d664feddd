// The file-list filter: which nodes of a mounted tree the panes show. A pass
// writes the current generation number into the filterMark of every node that
// passes, and of every folder above one that passes; the panes show a node
// only when its mark equals the generation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/fs/file_tree.h"
#include "engine/fs/settings_byte.h"

namespace tessaly {

enum FilterNameMode : uint8_t {
  NameAll = 0,        // every name passes
  NameExtension = 1,  // text after the last "." equals the pattern, ignoring case; the pattern
                      // may list several, as "txt;jpg", "*.txt" or ".txt"
  NameExact = 2,      // whole name equals the pattern, ignoring case
  NameContains = 3,   // pattern occurs in the name, ignoring case
};

struct FilterSettings {
  uint8_t settingsByte = 0xFF;
  uint64_t sizeMin = 0;
  uint64_t sizeMax = UINT64_MAX;
  // Inclusive bounds on the modification time: a FAT packed date in the low
  // 32 bits for cluster trees, a FILETIME for NTFS.
  uint64_t dateMin = 0;
  uint64_t dateMax = UINT64_MAX;
  uint8_t nameMode = NameAll;
  std::u16string pattern;
  int32_t generation = 0;

  bool ShowDeleted() const { return (settingsByte & kShowDeletedBit) != 0; }
  bool ShowNormal() const { return (settingsByte & kShowNormalBit) != 0; }
};

// Size bound from a number and a unit index (0 Bytes, 1 KB, 2 MB, 3 GB, 4 TB);
// for TB only the number's low 32 bits are shifted.
uint64_t SizeBound(uint64_t number, unsigned unitIndex);

// Date bound from a picker text "year-month-day". The "from" bound is the
// start of that day and the "to" bound its end, so a range of one day keeps
// that day: for cluster trees the packed FAT date itself; for NTFS the
// FILETIME of the day's first or last tick at UTC+8 (the bounds keep that rule
// whatever zone the times are shown in). Returns false, leaving *bound unchanged, when the text does not
// hold two "-" or the day is not a calendar day.
bool DateBoundFromText(const std::string& text, bool ntfs, bool upper, uint64_t* bound);

bool NamePasses(const FilterSettings& settings, const std::u16string& name);
// Names compared as the file systems read here compare them: without case
// (ASCII, Latin-1, Greek and Cyrillic capitals).
bool NamesEqualIgnoringCase(std::u16string_view a, std::u16string_view b);
// The node test: size (files only), modification date, name.
bool NodePasses(const FilterSettings& settings, const ClusterNode& node);
bool NodePasses(const FilterSettings& settings, const RecordNode& node);
// Carved files carry no times: size (files only) and name.
bool NodePasses(const FilterSettings& settings, const CarvedNode& node);

// The marking pass over both top folders of a finished tree. Iterative; a
// folder reached twice is walked once.
void MarkClusterTree(ClusterTree& tree, const FilterSettings& settings);
void MarkRecordTree(RecordTree& tree, const FilterSettings& settings);
void MarkCarvedTree(CarvedTree& tree, const FilterSettings& settings);

}  // namespace tessaly

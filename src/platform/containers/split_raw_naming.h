// How the pieces of a raw image split by dd-based tools are named: a stem
// and a suffix that counts up, in decimal from 000 or 001 (disk.001,
// disk.002 ...; FTK's raw exports, `split -d`) or in letters from aa
// (disk.aa, disk.ab ...; `split` as it stands), all of one width.
#pragma once

#include <cstdint>
#include <string>

namespace tessaly::platform::containers {

struct SplitNaming {
  std::string stem;  // the name up to the suffix, its dot included
  size_t width = 0;  // suffix characters
  bool letters = false;
  bool upper = false;   // letters: AA, AB ...
  uint64_t first = 0;   // digits: the number of the first piece (0 or 1)
};

// The naming of which `name` (a file name without folder) is the first
// piece: a dot, then 2 to 6 digits all "0" except a last "0" or "1", or 2 to
// 6 letters all "a" (or all "A"). False for any other name.
bool FirstSplitPiece(const std::string& name, SplitNaming* naming);

// The name of piece `index` (0 for the first); empty when the suffix's
// width cannot hold it.
std::string SplitPieceName(const SplitNaming& naming, uint64_t index);

// The index of the piece `name` is in `naming`; false when it is none.
bool SplitPieceIndex(const SplitNaming& naming, const std::string& name, uint64_t* index);

}  // namespace tessaly::platform::containers

/*
 * Formats a RAID layout matrix as text, one row per line.
 */
#include "cli/raid_matrix_text.h"

#include <cstdio>

namespace tessaly::cli {

std::string RaidMatrixText(const RaidMatrix& matrix) {
  std::string text;
  for (const auto& row : matrix.rows) {
    for (const std::string& cell : row) {
      char column[16];
      // Cells over four characters widen their row; past 15 they are cut.
      std::snprintf(column, sizeof column, "%4s", cell.c_str());
      text += column;
    }
    text += '\n';
  }
  return text;
}

}  // namespace tessaly::cli

// The matrix grid and its generators: which data block or parity block lies
// in every member column of every row of one rotation period.
#include <string>
#include <vector>

#include "engine/device/raid_form.h"

namespace tessaly {

const char* const kRaidTypeNames[5] = {"RAID0", "RAID4", "RAID5", "RAID6", "HP双循环"};
const char* const kRaidRotationNames[4] = {"左同步", "左异步", "右同步", "右异步"};
const char* const kRaidBlockSizeNames[17] = {"512 B",  "1 KB",   "2 KB",   "4 KB",  "8 KB",  "16 KB",
                                             "32 KB",  "64 KB",  "128 KB", "256 KB", "512 KB", "1 MB",
                                             "2 MB",   "4 MB",   "8 MB",   "16 MB", "32 MB"};

namespace {

bool IsLeft(int rotation) { return rotation == LeftSynchronous || rotation == LeftAsynchronous; }
bool IsSynchronous(int rotation) { return rotation == LeftSynchronous || rotation == RightSynchronous; }

// Numbers the data cells of one row: synchronous layouts start after
// `after` and wrap around, asynchronous ones go up from column 0; columns
// in `skip` hold parity.
void NumberRow(std::vector<std::string>& row, int n, int after, bool synchronous, int p, int q, int& counter) {
  for (int j = 0; j < n; ++j) {
    const int column = synchronous ? (after + 1 + j) % n : j;
    if (column == p || column == q) continue;
    row[column] = std::to_string(counter++);
  }
}

// RAID5 and the HP double cycle: one P column per row (or per group of rows).
void FillSingleParityRow(std::vector<std::string>& row, int n, int index, int rotation, int& counter) {
  const int p = IsLeft(rotation) ? n - 1 - index : index;
  row[p] = "P";
  NumberRow(row, n, p, IsSynchronous(rotation), p, -1, counter);
}

void FillRaid6Row(std::vector<std::string>& row, int n, int r, int rotation, int& counter) {
  int p, q;
  if (IsLeft(rotation)) {
    q = n - 1 - r;
    p = q == 0 ? n - 1 : q - 1;
  } else {
    p = r;
    q = r == n - 1 ? 0 : r + 1;
  }
  row[p] = "P";
  row[q] = "Q";
  NumberRow(row, n, q, IsSynchronous(rotation), p, q, counter);
}

}  // namespace

bool BuildMatrix(RaidMatrix& matrix, int members, int type, int rotation, int hpCycle) {
  const int n = members;
  if (n <= 0 || n > kRaidMaxColumns || hpCycle < 0) return false;
  const bool hp = type == RaidHpDoubleCycle && hpCycle > 0;
  if (hp && hpCycle > kRaidMaxRows / n) return false;
  const int rowCount = hp ? n * hpCycle : n;

  RaidMatrix grid;
  grid.columns = n;
  grid.rows.assign(rowCount, std::vector<std::string>(n, "D"));
  if (rotation < LeftSynchronous || rotation > RightAsynchronous) rotation = LeftSynchronous;

  int counter = 0;
  for (int r = 0; r < rowCount; ++r) {
    std::vector<std::string>& row = grid.rows[r];
    switch (type) {
      case Raid0:
        if (n >= 2)
          for (int t = 0; t < n; ++t) row[t] = std::to_string(counter++);
        break;
      case Raid4:
        if (n >= 3) {
          for (int t = 0; t < n - 1; ++t) row[t] = std::to_string(counter++);
          row[n - 1] = "P";
        }
        break;
      case Raid5:
        if (n >= 3) FillSingleParityRow(row, n, r, rotation, counter);
        break;
      case Raid6:
        if (n >= 3) FillRaid6Row(row, n, r, rotation, counter);
        break;
      case RaidHpDoubleCycle:
        if (n >= 3) FillSingleParityRow(row, n, hp ? r / hpCycle : r, rotation, counter);
        break;
      default:
        break;
    }
  }
  matrix = std::move(grid);
  return true;
}

}  // namespace tessaly

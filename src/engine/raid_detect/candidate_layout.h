// One layout that detection tries: the generator's matrix (the shape), the
// block size and start offset, and which member sits in which column; and
// the array it builds, read from the members' pieces in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/device/raid_form.h"
#include "engine/raid_detect/member_samples.h"

namespace tessaly {

// The generator's matrix of one type, rotation and HP cycle for N columns,
// with each row's columns in reading order.
struct LayoutShape {
  int type = Raid0;
  int rotation = LeftSynchronous;
  int hpCycle = 0;  // rows per parity position of the HP double cycle; 0 otherwise
  RaidMatrix matrix;
  int dataPerRow = 0;
  std::vector<std::vector<int>> dataColumns;  // per row: the column of data key k
  std::vector<int> pColumn, qColumn;          // per row: -1 when the row has none
};

// False when the generator gives no usable matrix for this many columns.
bool MakeLayoutShape(int columns, int type, int rotation, int hpCycle, LayoutShape* shape);

struct CandidateLayout {
  const LayoutShape* shape = nullptr;
  int blockSizeIndex = 0;
  uint32_t blockSize = 512;
  uint64_t startOffset = 0;
  std::vector<int> columnMember;  // member index per column, -1 for a missing one
};

// Reads `length` array bytes at `offset` through the layout from the
// members' pieces; a missing data block is rebuilt by XOR when its row has
// P and no other data block missing (as the array reader does). False when
// a byte cannot be had.
bool ReadCandidateArray(const CandidateLayout& layout, MemberSamples& samples, uint64_t offset, uint32_t length,
                        uint8_t* out);

}  // namespace tessaly

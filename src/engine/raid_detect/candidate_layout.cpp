// Detection's own view of a layout: the same mapping as the virtual RAID
// reader, over the pieces in memory.
#include "engine/raid_detect/candidate_layout.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tessaly {

// Turns the text matrix of a layout into column indexes that reads can use directly. The result is
// built in a local and moved out at the end, so *shape is unchanged when false is returned.
bool MakeLayoutShape(int columns, int type, int rotation, int hpCycle, LayoutShape* shape) {
  LayoutShape s;
  s.type = type;
  s.rotation = rotation;
  s.hpCycle = type == RaidHpDoubleCycle ? hpCycle : 0;
  if (!BuildMatrix(s.matrix, columns, type, rotation, hpCycle)) return false;
  // The first row sets the number of data blocks; each row is checked against it below, because
  // offsets are computed with one stripe size for the whole layout.
  for (const std::string& text : s.matrix.rows[0])
    if (text != "P" && text != "Q") ++s.dataPerRow;
  if (s.dataPerRow == 0) return false;
  for (const std::vector<std::string>& row : s.matrix.rows) {
    std::vector<std::pair<int, int>> numbered;  // (number, column)
    int p = -1, q = -1;
    for (int t = 0; t < columns; ++t) {
      if (row[t] == "P")
        p = t;
      else if (row[t] == "Q")
        q = t;
      else if (row[t] == "D")
        return false;  // below the generator's member count
      else
        numbered.emplace_back(std::stoi(row[t]), t);
    }
    if (static_cast<int>(numbered.size()) != s.dataPerRow) return false;
    // Sorting by block number makes the position in the list the data key. A row "2", "P", "0",
    // "1" gives data columns 2, 3, 0 and P column 1; a row without P or Q keeps -1 for it.
    std::sort(numbered.begin(), numbered.end());
    std::vector<int> data;
    for (const auto& [number, column] : numbered) data.push_back(column);
    s.dataColumns.push_back(std::move(data));
    s.pColumn.push_back(p);
    s.qColumn.push_back(q);
  }
  *shape = std::move(s);
  return true;
}

namespace {

// One block's range of a row's data key, rebuilt when its member is missing.
bool ReadBlockRange(const CandidateLayout& layout, MemberSamples& samples, size_t row, int key, uint64_t memberOffset,
                    uint32_t length, uint8_t* out) {
  const LayoutShape& shape = *layout.shape;
  const int column = shape.dataColumns[row][key];
  const int member = layout.columnMember[column];
  if (member >= 0) return samples.Read(static_cast<size_t>(member), memberOffset, length, out);
  // Missing: only when P is there and every other data block of the row is.
  const int p = shape.pColumn[row];
  // One parity block can restore only one lost block, so a second missing data column ends the
  // attempt before anything is read. Q is not used.
  if (p < 0 || layout.columnMember[p] < 0) return false;
  for (int other : shape.dataColumns[row])
    if (other != column && layout.columnMember[other] < 0) return false;
  // Zero is the neutral start for XOR. With P = A ^ B ^ C and B missing, folding in P, A and C
  // leaves B.
  std::memset(out, 0, length);
  std::vector<uint8_t> scratch(length);
  auto fold = [&](int c) {
    if (!samples.Read(static_cast<size_t>(layout.columnMember[c]), memberOffset, length, scratch.data())) return false;
    for (uint32_t i = 0; i < length; ++i) out[i] ^= scratch[i];
    return true;
  };
  if (!fold(p)) return false;
  for (int other : shape.dataColumns[row])
    if (other != column && !fold(other)) return false;
  return true;
}

}  // namespace

// Splits the range at block borders and reads each piece from its member. With 64 KiB blocks and
// three data blocks per row, offset 500 KiB is row 2, key 1, 52 KiB into the block, so the first
// piece is at most 12 KiB. blockSize must not be zero. After a failure `out` may already hold
// earlier pieces.
bool ReadCandidateArray(const CandidateLayout& layout, MemberSamples& samples, uint64_t offset, uint32_t length,
                        uint8_t* out) {
  const LayoutShape& shape = *layout.shape;
  const uint64_t block = layout.blockSize;
  const uint64_t stripe = block * static_cast<uint64_t>(shape.dataPerRow);
  const size_t rows = shape.dataColumns.size();
  while (length > 0) {
    const uint64_t globalRow = offset / stripe;
    const uint64_t within = offset % stripe;
    const int key = static_cast<int>(within / block);
    const uint32_t inBlock = static_cast<uint32_t>(within % block);
    const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(length, block - inBlock));
    // Keeps the sum below from wrapping around; inBlock is smaller than block, so reserving a
    // whole block covers it.
    if (globalRow > (UINT64_MAX - layout.startOffset - block) / block) return false;
    const uint64_t memberOffset = globalRow * block + layout.startOffset + inBlock;
    // The matrix repeats every `rows` rows, so the remainder picks the pattern, while the member
    // offset uses the full row number.
    if (!ReadBlockRange(layout, samples, static_cast<size_t>(globalRow % rows), key, memberOffset, take, out))
      return false;
    out += take;
    offset += take;
    length -= take;
  }
  return true;
}

}  // namespace tessaly

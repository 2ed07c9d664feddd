// MBR and extended-partition chains, and what each table entry leads to.
#include <algorithm>
#include <array>

#include "engine/device/partition_tables_walk.h"

namespace tessaly::tables {
namespace {

constexpr size_t kEntriesOffset = 446;
constexpr size_t kEntrySize = 16;
// A chain longer than this is not a real disk's; it also bounds the work a
// crafted chain can cause beyond the visited-sector guard.
constexpr size_t kMaxChainSectors = 4096;

struct MbrEntry {
  uint8_t type = 0;
  uint64_t first = 0;
  uint64_t count = 0;
};

MbrEntry EntryAt(ByteView sector, int slot) {
  size_t at = kEntriesOffset + kEntrySize * static_cast<size_t>(slot);
  return MbrEntry{sector.U8(at + 4), sector.U32(at + 8), sector.U32(at + 12)};
}

bool IsExtended(uint8_t type) { return type == 0x05 || type == 0x0F; }

// Types that are never listed and take no partition number: swap, LVM,
// BSD slices and the like.
bool IsHiddenType(uint8_t type) {
  switch (type) {
    case 0x82: case 0x88: case 0x8E: case 0xA5: case 0xA6: case 0xA9: case 0xBF:
      return true;
    default:
      return false;
  }
}

// One extended boot record being walked: its sector number, its four
// entries and the next slot to look at.
struct ChainFrame {
  uint64_t sector = 0;
  std::array<uint8_t, 4 * kEntrySize> entries{};
  int nextSlot = 0;
};

// Reads the chain sector and pushes it, unless it was walked already, the
// chain is too long, the read fails or the sector lacks the 0xAA55 mark.
void PushChainSector(TableWalk& walk, std::vector<ChainFrame>& stack, uint64_t sector) {
  if (walk.visitedChainSectors.size() >= kMaxChainSectors) return;
  if (!walk.visitedChainSectors.insert(sector).second) return;  // loops back: this branch ends
  uint64_t offset = 0;
  if (!SectorToOffset(sector, walk.sectorSize, &offset)) return;
  std::vector<uint8_t> bytes = ReadBytes(walk, offset, walk.sectorSize);
  if (bytes.empty()) return;
  ByteView view(bytes.data(), bytes.size());
  if (view.U16(510) != 0xAA55) return;
  ChainFrame frame;
  frame.sector = sector;
  std::copy_n(bytes.begin() + kEntriesOffset, frame.entries.size(), frame.entries.begin());
  stack.push_back(frame);
}

// Depth first: a nested extended entry is walked completely before the next
// entry of the sector that holds it, which is what numbers the partitions.
void WalkExtendedChain(TableWalk& walk, uint64_t base) {
  std::vector<ChainFrame> stack;
  PushChainSector(walk, stack, base);
  while (!stack.empty()) {
    ChainFrame& top = stack.back();
    if (top.nextSlot >= 4) {
      stack.pop_back();
      continue;
    }
    int slot = top.nextSlot++;
    ByteView entries(top.entries.data(), top.entries.size());
    size_t at = kEntrySize * static_cast<size_t>(slot);
    MbrEntry e{entries.U8(at + 4), entries.U32(at + 8), entries.U32(at + 12)};
    uint64_t thisSector = top.sector;  // `top` may move when the stack grows
    if (e.type == 0 || e.count == 0) continue;
    if (IsExtended(e.type)) {
      PushChainSector(walk, stack, base + e.first);
    } else {
      HandleEntry(walk, e.type, thisSector + e.first, e.count);
    }
  }
}

}  // namespace

void HandleEntry(TableWalk& walk, uint8_t type, uint64_t start, uint64_t count) {
  if (IsHiddenType(type)) return;
  if (type == 0xEE) {
    walk.device.partitionScheme = 2;
    ReadGpt(walk, start);
    return;
  }
  if (type == 0x63) {
    ReadUnixWareSlices(walk, start, count);
    return;
  }
  AddVolume(walk, start, count);
}

void WalkMbr(TableWalk& walk, ByteView sector0) {
  for (int slot = 0; slot < 4; ++slot) {
    MbrEntry e = EntryAt(sector0, slot);
    if (e.type == 0 || e.count == 0) continue;
    if (IsExtended(e.type)) {
      WalkExtendedChain(walk, e.first);
    } else {
      HandleEntry(walk, e.type, e.first, e.count);
    }
  }
}

}  // namespace tessaly::tables

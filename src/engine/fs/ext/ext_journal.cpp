/*
 * Maps volume blocks to the older copies the journal still holds, and uses that map to find
 * deleted inodes as they were while in use. Read has to run first: it reaches the log through the
 * journal file's runs, finds descriptor blocks and pairs each block number they list with a block
 * that follows. The lookups then go from an inode's place in the inode table to the same place in
 * each copy, newest first. Only sequence numbers and offsets are kept, so the copies' bytes are
 * read from the volume again when needed.
 */
#include "engine/fs/ext/ext_journal.h"

#include <algorithm>

namespace tessaly {

namespace {

constexpr uint32_t kJournalMagic = 0xC03B3998;
constexpr uint32_t kDescriptorBlock = 1;
constexpr uint32_t kSuperV1 = 3;
constexpr uint32_t kSuperV2 = 4;
constexpr uint32_t kIncompat64Bit = 0x2;
constexpr uint32_t kIncompatCsumV2 = 0x8;
constexpr uint32_t kIncompatCsumV3 = 0x10;
constexpr uint32_t kTagSameUuid = 0x2;
constexpr uint32_t kTagLast = 0x8;

// A copy that is the same inode in use, with data to read.
bool LiveWithData(const ExtInode& inode) {
  return inode.InUse() && (inode.IsRegular() || inode.IsDirectory()) && inode.size != 0;
}

}  // namespace

std::vector<uint64_t> ParseJournalDescriptor(ByteView block, size_t tagBytes, bool v3, bool hasTail) {
  std::vector<uint64_t> blocks;
  // With a checksum feature on, the last four bytes of the block are not tags.
  const size_t end = block.size() - (hasTail ? 4 : 0);
  // Tags start behind the twelve-byte header of magic, block type and sequence.
  for (size_t at = 12; at + tagBytes <= end;) {
    const uint64_t low = block.Be32(at);
    // Version 3 tags hold 32-bit flags at byte 4; the older layout has 16-bit flags at byte 6.
    const uint32_t flags = v3 ? block.Be32(at + 4) : block.Be16(at + 6);
    // Tags of 8 or 10 bytes have no room for a high half, so their block numbers stay 32-bit.
    const uint64_t high = tagBytes >= 12 ? block.Be32(at + 8) : 0;
    blocks.push_back(low | (high << 32));
    at += tagBytes;
    // A tag without this flag is followed by a 16-byte UUID: with 8-byte tags, the first at 12,
    // the second then starts at 36.
    if ((flags & kTagSameUuid) == 0) at += 16;
    if ((flags & kTagLast) != 0) break;
  }
  return blocks;
}

void ExtJournal::Read(ExtVolume& volume, uint32_t journalInode) {
  // Emptied before any check, so an early return leaves no copies from a previous call and Empty()
  // holds.
  copies_.clear();
  ExtInode inode;
  if (!volume.ReadInode(journalInode, inode) || inode.mode == 0) {
    volume.Log("the journal's inode " + std::to_string(journalInode) + " cannot be read; deleted files are not looked for in it");
    return;
  }
  std::vector<ExtRun> runs;
  volume.FileRuns(inode, runs);
  const uint64_t blockSize = volume.BlockSize();
  // Journal block index -> volume block, through the journal file's runs.
  auto physical = [&runs](uint64_t index) -> uint64_t {
    auto it = std::upper_bound(runs.begin(), runs.end(), index,
                               [](uint64_t i, const ExtRun& run) { return i < run.logical; });
    if (it == runs.begin()) return 0;
    --it;
    if (index >= it->logical + it->count || it->physical == 0) return 0;
    return it->physical + (index - it->logical);
  };
  std::vector<uint8_t> head(blockSize);
  const ByteView view(head.data(), head.size());
  if (!volume.ReadBlock(physical(0), head.data()) || view.Be32(0) != kJournalMagic ||
      (view.Be32(4) != kSuperV1 && view.Be32(4) != kSuperV2)) {
    volume.Log("the journal has no readable super block; deleted files are not looked for in it");
    return;
  }
  const uint64_t journalBlockSize = view.Be32(0x0C);
  const uint64_t statedLength = view.Be32(0x10);
  const uint64_t first = view.Be32(0x14);
  // A version 1 super block has no feature words, so none are assumed.
  const uint32_t incompat = view.Be32(4) == kSuperV2 ? view.Be32(0x28) : 0;
  // A start of 0 would take the super block for part of the log, and a start at or past the length
  // would leave no log at all.
  if (journalBlockSize != blockSize || first == 0 || first >= statedLength || statedLength > inode.size / blockSize + 1) {
    volume.Log("the journal's super block names an impossible layout; deleted files are not looked for in it");
    return;
  }
  // A log longer than the journal file's blocks ends where they do.
  const uint64_t mappedEnd = runs.empty() ? 0 : runs.back().logical + runs.back().count;
  const uint64_t maxLength = std::min({statedLength, mappedEnd, first + volume.ReadableBlocks()});
  // Also keeps the ring size below from being zero, which the modulo in next depends on.
  if (first >= maxLength) return;
  const bool v3 = (incompat & kIncompatCsumV3) != 0;
  const bool v2 = (incompat & kIncompatCsumV2) != 0;
  size_t tagBytes = v3 ? 16 : (incompat & kIncompat64Bit) != 0 ? 12 : 8;
  // Version 2 checksums add two bytes, giving tags of 10 bytes, or 14 with 64-bit block numbers.
  if (!v3 && v2) tagBytes += 2;
  const uint64_t ring = maxLength - first;
  // With first 1 and a ring of 1023 blocks, one step on from block 1023 leads back to block 1.
  auto next = [first, ring](uint64_t index, uint64_t steps) { return first + (index - first + steps) % ring; };
  // The log is read in pieces of up to 2 MiB of blocks that lie side by side.
  constexpr uint64_t kPieceBytes = 2 * 1024 * 1024;
  std::vector<uint8_t> piece;
  uint64_t pieceFirst = 0, pieceCount = 0;
  // Returns a pointer into the shared piece buffer, good only until a call that loads another
  // piece; nullptr when the block is unmapped or unreadable.
  auto blockAt = [&](uint64_t index) -> const uint8_t* {
    if (index >= pieceFirst && index < pieceFirst + pieceCount) return piece.data() + (index - pieceFirst) * blockSize;
    const uint64_t where = physical(index);
    if (where == 0) return nullptr;
    uint64_t count = 1;
    while (count < kPieceBytes / blockSize && index + count < maxLength && physical(index + count) == where + count) ++count;
    piece.resize(count * blockSize);
    pieceFirst = index;
    // The buffer counts as empty until a read succeeds, so a failed read is never served later as
    // cached blocks.
    pieceCount = 0;
    if (!volume.ReadBytes(where * blockSize, piece.data(), static_cast<uint32_t>(count * blockSize))) {
      // When a long read fails, its first block is tried alone, so one bad spot does not cost the
      // whole piece.
      if (count == 1 || !volume.ReadBlock(where, piece.data())) return nullptr;
      count = 1;
    }
    pieceCount = count;
    return piece.data();
  };
  uint64_t unreadable = 0;
  // Moves on by one block even after a descriptor, and takes no notice of which transactions are
  // still pending, so older ones left in the log are found too.
  for (uint64_t index = first; index < maxLength; ++index) {
    const uint8_t* bytes = blockAt(index);
    if (bytes == nullptr) {
      ++unreadable;
      continue;
    }
    const ByteView view(bytes, blockSize);
    if (view.Be32(0) != kJournalMagic || view.Be32(4) != kDescriptorBlock) continue;
    const uint32_t sequence = view.Be32(8);
    const std::vector<uint64_t> targets = ParseJournalDescriptor(view, tagBytes, v3, v2 || v3);
    // The copies follow the descriptor, wrapping round the end of the log.
    for (size_t k = 0; k < targets.size() && k < ring; ++k) {
      const uint64_t copyAt = physical(next(index, k + 1));
      // A copy that cannot be placed is passed over, but its position still counts, which keeps
      // the later targets paired with their own blocks.
      if (copyAt == 0 || !volume.BlockInRange(targets[k])) continue;
      copies_[targets[k]].push_back(Copy{sequence, copyAt * blockSize});
    }
  }
  if (unreadable != 0) volume.Log(std::to_string(unreadable) + " journal block(s) cannot be read");
  // Copies were gathered by place in the log, which is not age order once the log has wrapped. The
  // lookups walk each list from the back and rely on the newest being last.
  for (auto& [block, list] : copies_)
    std::stable_sort(list.begin(), list.end(), [](const Copy& a, const Copy& b) { return a.sequence < b.sequence; });
}

// The pointer leads into the map and is good until the next Read; nullptr means the journal has no
// copy.
const std::vector<ExtJournal::Copy>* ExtJournal::CopiesOf(uint64_t block) const {
  auto it = copies_.find(block);
  return it == copies_.end() ? nullptr : &it->second;
}

uint64_t ExtJournal::NewestLiveInode(ExtVolume& volume, uint32_t number) const {
  const uint64_t offset = volume.InodeOffset(number);
  if (offset == 0) return 0;
  const std::vector<Copy>* copies = CopiesOf(offset / volume.BlockSize());
  if (copies == nullptr) return 0;
  // With 4096-byte blocks, offset 41472 is byte 512 of block 10, and the inode lies at byte 512 of
  // each copy of that block.
  const uint64_t within = offset % volume.BlockSize();
  for (auto it = copies->rbegin(); it != copies->rend(); ++it) {
    ExtInode inode;
    // A copy made after the deletion fails this test, so the search goes on to an older one.
    if (volume.ReadInodeAt(it->offset + within, number, inode) && LiveWithData(inode)) return it->offset + within;
  }
  return 0;
}

std::map<uint32_t, uint64_t> ExtJournal::DeletedInodeCopies(ExtVolume& volume) const {
  std::map<uint32_t, uint64_t> found;
  const ExtSuper& super = volume.Super();
  const uint64_t blockSize = volume.BlockSize();
  const uint64_t perBlock = blockSize / super.inodeSize;
  // Rounded up, so a last table block that is only partly filled is included.
  const uint64_t tableBlocks = (uint64_t{super.inodesPerGroup} + perBlock - 1) / perBlock;
  std::vector<uint8_t> current(blockSize);
  const auto& groups = volume.Groups();
  for (size_t g = 0; g < groups.size(); ++g) {
    const uint64_t table = groups[g].inodeTable;
    if (table == 0) continue;
    // The map is ordered by block number, so each group visits just those blocks of its inode
    // table that have copies.
    for (auto it = copies_.lower_bound(table); it != copies_.end() && it->first < table + tableBlocks; ++it) {
      // Without the current block there is no telling which of its inodes are deleted now.
      if (!volume.ReadBlock(it->first, current.data())) continue;
      // Inode numbers start at 1: group 2 with 8192 inodes per group, table block 1 and 16 inodes
      // per block gives 16401.
      const uint64_t firstNumber = g * uint64_t{super.inodesPerGroup} + (it->first - table) * perBlock + 1;
      for (uint64_t slot = 0; slot < perBlock; ++slot) {
        const uint64_t number = firstNumber + slot;
        if (number > super.inodeCount) break;
        const ExtInode now = ParseExtInode(super, ByteView(current.data() + slot * super.inodeSize, super.inodeSize),
                                           static_cast<uint32_t>(number));
        // Numbers below 11 are the inodes ext reserves for itself.
        if (now.InUse() || number < 11) continue;
        for (auto copy = it->second.rbegin(); copy != it->second.rend(); ++copy) {
          ExtInode old;
          const uint64_t at = copy->offset + slot * super.inodeSize;
          if (volume.ReadInodeAt(at, static_cast<uint32_t>(number), old) && LiveWithData(old)) {
            // The offset points into the journal's copy, not the inode table, so reading through
            // it gives the inode as it was before deletion.
            found[static_cast<uint32_t>(number)] = at;
            break;
          }
        }
      }
    }
  }
  return found;
}

}  // namespace tessaly

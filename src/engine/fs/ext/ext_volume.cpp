/*
 * Turns the bytes of an ext volume into parsed inodes and the block runs of their data. Open must
 * succeed, or be handed an earlier geometry, before anything else is asked, since inode offsets,
 * block limits and checksum seeds come from that shared geometry. From there an inode number
 * becomes a table offset, the bytes there become an ExtInode, and its data comes either from the
 * inode itself or from an extent tree or block map walked into runs. Device access ends in
 * ReadBytes, which enforces the volume's length. Failed checksums are only noted, while damaged
 * structures cost the part they describe.
 */
#include "engine/fs/ext/ext_volume.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/fs/ext/ext_crc32c.h"

namespace tessaly {

namespace {

// Counted in bytes and the same for every block size, so the super block can be read before the
// block size is known.
constexpr size_t kSuperOffset = 1024;
constexpr uint16_t kExtMagic = 0xEF53;
constexpr uint16_t kExtentMagic = 0xF30A;
// The kernel builds extent trees at most 5 levels deep.
constexpr unsigned kMaxExtentDepth = 5;
// Tree blocks one file may name before the walk gives up.
constexpr size_t kMaxExtentNodes = 1u << 20;
constexpr uint32_t kInlineXattrMagic = 0xEA020000;

// Feeds the number low byte first whatever the host's byte order, as the on-disk checksums expect.
uint32_t Crc32cLe32(uint32_t crc, uint32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return Crc32cUpdate(crc, bytes, 4);
}

// Seconds of an inode time: the signed 32-bit field, widened by the two epoch
// bits of its extra field; the other 30 bits are nanoseconds.
void InodeTime(ByteView b, size_t at, size_t extraAt, bool hasExtra, int64_t& seconds, uint32_t& ns) {
  // The cast keeps times before 1970 negative: 0xFFFFFFFF is -1 here, and epoch bits of 1 then
  // lift it to 4294967295.
  seconds = static_cast<int32_t>(b.U32(at));
  ns = 0;
  if (!hasExtra) return;
  const uint32_t extra = b.U32(extraAt);
  seconds += static_cast<int64_t>(extra & 3) << 32;
  ns = extra >> 2;
  // Thirty bits can hold up to 1073741823, so a value of a full second or more is dropped rather
  // than carried into the seconds.
  if (ns > 999999999) ns = 0;
}

}  // namespace

// Rounds up so that a short last group counts: 20000 blocks from block 1 at 8192 per group give 3.
// Zero means the geometry is unusable, and ReadGroups refuses it.
uint32_t ExtSuper::GroupCount() const {
  if (blocksPerGroup == 0 || blockCount <= firstDataBlock) return 0;
  const uint64_t groups = (blockCount - firstDataBlock + blocksPerGroup - 1) / blocksPerGroup;
  return groups > UINT32_MAX ? 0 : static_cast<uint32_t>(groups);
}

// Works on a local copy and assigns it only at the end, so a rejected super block leaves the
// caller's value untouched.
bool ParseExtSuper(ByteView s, ExtSuper& super) {
  if (s.size() < 1024 || s.U16(0x38) != kExtMagic) return false;
  ExtSuper out;
  const uint32_t logBlock = s.U32(0x18);
  if (logBlock > 6) return false;  // 1 KiB to 64 KiB
  out.blockSize = 1024u << logBlock;
  out.inodeCount = s.U32(0x00);
  out.firstDataBlock = s.U32(0x14);
  out.blocksPerGroup = s.U32(0x20);
  out.inodesPerGroup = s.U32(0x28);
  out.mountTime = s.U32(0x2C);
  out.writeTime = s.U32(0x30);
  out.state = s.U16(0x3A);
  out.revision = s.U32(0x4C);
  out.compat = s.U32(0x5C);
  out.incompat = s.U32(0x60);
  out.roCompat = s.U32(0x64);
  std::memcpy(out.uuid, s.data() + 0x68, 16);
  out.label = std::string(s.ZeroTerminated(0x78, 16));
  out.journalInode = s.U32(0xE0);
  out.firstMetaBg = s.U32(0x104);
  out.reservedGdtBlocks = s.U16(0xCE);
  out.mkfsTime = s.U32(0x108);
  out.blockCount = s.U32(0x04);
  out.freeBlocks = s.U32(0x0C);
  out.freeInodes = s.U32(0x10);
  // Revision 0 has no such fields; its inodes and descriptors keep the defaults of 128 and 32
  // bytes.
  if (out.revision >= 1) {
    out.inodeSize = s.U16(0x58);
    if (out.Has64Bit()) {
      out.blockCount |= uint64_t{s.U32(0x150)} << 32;
      out.freeBlocks |= uint64_t{s.U32(0x158)} << 32;
      out.descSize = s.U16(0xFE);
    }
  }
  // Geometry the reader depends on: anything else is not a volume it can walk.
  if (out.inodeSize < 128 || out.inodeSize > out.blockSize || (out.inodeSize & (out.inodeSize - 1)) != 0) return false;
  // A power of two shares no bit with the number below it: 64 & 63 is 0, but 96 & 95 is 64. Such a
  // size, at most 1024, divides every accepted block size, so no descriptor straddles two blocks.
  if (out.descSize < 32 || out.descSize > 1024 || (out.descSize & (out.descSize - 1)) != 0) return false;
  // A group's bitmap is one block with a bit per block, so 4096-byte blocks allow at most 32768
  // blocks in a group. The same bound holds for inodes below.
  if (out.blocksPerGroup == 0 || out.blocksPerGroup > 8u * out.blockSize) return false;
  if (out.inodesPerGroup == 0 || out.inodesPerGroup > 8u * out.blockSize) return false;
  if (out.firstDataBlock > 1 || out.blockCount <= out.firstDataBlock) return false;
  // With 1 KiB blocks the super block fills block 1 and the groups start there; with larger blocks
  // it lies inside block 0.
  if (out.blockSize == 1024 ? out.firstDataBlock != 1 : out.firstDataBlock != 0) return false;
  if (out.HasMetadataCsum()) {
    out.checksumSeed = (out.incompat & ext_feature::kIncompatCsumSeed) != 0 ? s.U32(0x270)
                                                                              : Crc32cUpdate(~0u, out.uuid, 16);
    // Covers the 1020 bytes before the stored checksum. A mismatch does not fail the parse; Open
    // logs it and goes on.
    out.checksumOk = Crc32cUpdate(~0u, s.data(), 0x3FC) == s.U32(0x3FC);
  }
  super = std::move(out);
  return true;
}

bool ExtGroupHasSuper(const ExtSuper& super, uint64_t group) {
  if (group <= 1 || (super.roCompat & ext_feature::kRoCompatSparseSuper) == 0) return true;
  for (uint64_t base : {3u, 5u, 7u}) {
    // Multiplies until the group is reached or passed: 25 is met by 5, 25, while 15 is passed by 9
    // to 27, 5 to 25 and 7 to 49, so it holds no copy.
    uint64_t n = base;
    while (n < group) n *= base;
    if (n == group) return true;
  }
  return false;
}

ExtInode ParseExtInode(const ExtSuper& super, ByteView b, uint32_t number) {
  ExtInode inode;
  inode.number = number;
  inode.mode = b.U16(0x00);
  inode.size = b.U32(0x04) | uint64_t{b.U32(0x6C)} << 32;
  inode.dtime = b.U32(0x14);
  inode.links = b.U16(0x1A);
  inode.blocks = b.U32(0x1C) | uint64_t{b.U16(0x74)} << 32;
  inode.flags = b.U32(0x20);
  inode.generation = b.U32(0x64);
  const ByteView iblock = b.Sub(0x28, 60);
  if (iblock.size() != 0) std::memcpy(inode.block, iblock.data(), iblock.size());
  // The inode's own count of bytes used past the first 128. A count that runs beyond the inode
  // turns off each field that depends on it.
  const uint32_t extra = b.size() > 128 ? b.U16(0x80) : 0;
  const bool fits = 128 + extra <= b.size();
  // A field is present only if the extra area reaches its end. An extra size of 4 ends at 0x84,
  // which covers the checksum's high half but none of the time extensions.
  auto has = [&](size_t fieldEnd) { return fits && 128 + extra >= fieldEnd; };
  // The extra fields are stored in the order ctime, mtime, atime, unlike the base fields, so the
  // offsets in these three calls do not rise together.
  InodeTime(b, 0x08, 0x8C, has(0x90), inode.atime, inode.atimeNs);
  InodeTime(b, 0x0C, 0x84, has(0x88), inode.ctime, inode.ctimeNs);
  InodeTime(b, 0x10, 0x88, has(0x8C), inode.mtime, inode.mtimeNs);
  if (has(0x94)) {
    inode.hasCrtime = true;
    InodeTime(b, 0x90, 0x94, has(0x98), inode.crtime, inode.crtimeNs);
  }
  // The checksum spans the whole on-disk inode, so a shorter view is not judged and checksumOk
  // stays true.
  if (super.HasMetadataCsum() && b.size() == super.inodeSize) {
    std::vector<uint8_t> copy(b.data(), b.data() + b.size());
    // The stored checksum counts as zero while it is computed, hence the copy with both halves
    // cleared.
    copy[0x7C] = copy[0x7D] = 0;
    const bool hi = has(0x84);
    if (hi) copy[0x82] = copy[0x83] = 0;
    // The inode number and generation are mixed in before the bytes, so an intact inode parsed
    // under another number fails its check.
    uint32_t crc = Crc32cLe32(super.checksumSeed, number);
    crc = Crc32cLe32(crc, inode.generation);
    crc = Crc32cUpdate(crc, copy.data(), copy.size());
    const uint32_t stored = b.U16(0x7C) | (hi ? uint32_t{b.U16(0x82)} << 16 : 0);
    // Without room for the high half only 16 bits are stored, and only the low 16 bits are
    // compared.
    inode.checksumOk = (hi ? crc : crc & 0xFFFF) == stored;
  }
  if (inode.HasInlineData() && fits && 128 + extra + 4 <= b.size() && b.U32(128 + extra) == kInlineXattrMagic) {
    // In-inode extended attributes: "system.data" holds the inline bytes past i_block.
    const size_t first = 128 + extra + 4;
    // Value offsets count from the first entry, just past the magic, so this start is kept while
    // `at` moves on.
    size_t at = first;
    // Four zero bytes where an entry would begin end the list. The bounds test comes first because
    // the entry's position depends on lengths read from the device.
    while (b.Has(at, 16) && b.U32(at) != 0) {
      const uint8_t nameLength = b.U8(at);
      const uint8_t index = b.U8(at + 1);
      const uint16_t valueOffset = b.U16(at + 2);
      const uint32_t valueSize = b.U32(at + 8);
      if (index == 7 && nameLength == 4 && b.Matches(at + 16, "data")) {
        if (b.Has(first + valueOffset, valueSize))
          inode.inlineExtra.assign(b.data() + first + valueOffset, b.data() + first + valueOffset + valueSize);
        break;
      }
      // The 16-byte header and the name are padded to 4 bytes: a 4-letter name takes 20, a
      // 5-letter one 24. Each step is at least 16 bytes, so the loop must run out of view.
      at += (16 + nameLength + 3) & ~size_t{3};
    }
  }
  return inode;
}

// A short read counts as failure, so callers never use a half-filled buffer. A volumeBytes_ of 0
// means the length is unknown and sets no limit.
bool ExtVolume::ReadBytes(uint64_t offset, void* buffer, uint32_t length) {
  uint64_t end = 0;
  if (!CheckedAdd(offset, length, &end) || (volumeBytes_ != 0 && end > volumeBytes_)) return false;
  return read_(buffer, length, offset) == length;
}

bool ExtVolume::ReadWindowed(uint64_t offset, void* buffer, uint32_t length) {
  constexpr uint64_t kWindow = 64 * 1024;
  uint64_t end = 0;
  if (!CheckedAdd(offset, length, &end)) return false;
  if (offset < windowStart_ || end > windowStart_ + windowLength_) {
    // Windows start at multiples of 64 KiB: offset 70000 loads from 65536. The last one is cut at
    // the volume's end so that ReadBytes does not refuse it.
    const uint64_t start = offset & ~(kWindow - 1);
    uint64_t length64 = kWindow;
    if (volumeBytes_ != 0 && start < volumeBytes_) length64 = std::min(length64, volumeBytes_ - start);
    if (end > start + length64) return ReadBytes(offset, buffer, length);  // straddles the window
    window_.resize(kWindow);
    // The window is marked empty before it is refilled, because a failed read may leave the buffer
    // partly overwritten. The exact range is then tried alone, so an unreadable spot elsewhere in
    // the window does not cost this inode.
    windowLength_ = 0;
    if (!ReadBytes(start, window_.data(), static_cast<uint32_t>(length64))) return ReadBytes(offset, buffer, length);
    windowStart_ = start;
    windowLength_ = static_cast<uint32_t>(length64);
  }
  std::memcpy(buffer, window_.data() + (offset - windowStart_), length);
  return true;
}

// Accepts block 0, which BlockInRange rejects because a zero pointer in a map means a hole.
bool ExtVolume::ReadBlock(uint64_t block, uint8_t* buffer) {
  uint64_t offset = 0;
  if (block >= Super().blockCount || !CheckedMul(block, Super().blockSize, &offset)) return false;
  return ReadBytes(offset, buffer, Super().blockSize);
}

bool ExtVolume::Open() {
  std::vector<uint8_t> s(1024);
  auto geometry = std::make_shared<ExtGeometry>();
  ExtSuper& super = geometry->super;
  if (!ReadBytes(kSuperOffset, s.data(), 1024) || !ParseExtSuper(ByteView(s.data(), s.size()), super)) return false;
  if (!super.checksumOk) Log("the super block's checksum does not match; read on");
  // A volume cut short is still opened: the reads that fall past the device's end fail one by one
  // in ReadBytes.
  if (volumeBytes_ != 0 && super.blockCount > volumeBytes_ / super.blockSize) {
    Log("the volume is " + std::to_string(super.blockCount) + " blocks long but the device holds " +
        std::to_string(volumeBytes_ / super.blockSize) + "; blocks past its end read as missing");
  }
  if (!ReadGroups(super, geometry->groups)) return false;
  // Published only once the super block and groups are both read, so a failed Open keeps the
  // earlier geometry.
  geometry_ = std::move(geometry);
  return true;
}

bool ExtVolume::ReadGroups(const ExtSuper& super, std::vector<ExtGroup>& groups) {
  const uint32_t count = super.GroupCount();
  const uint32_t descSize = super.Has64Bit() ? super.descSize : 32;
  const uint32_t perBlock = super.blockSize / descSize;
  if (count == 0 || perBlock == 0) return false;
  // The descriptor table is small (a few blocks per thousand groups); a
  // count beyond what the inode count allows is damage.
  if (uint64_t{count} * super.inodesPerGroup < super.inodeCount) return false;
  // Descriptors that cannot lie on the device are damage, not groups to hold.
  if (count > (1u << 24) || (volumeBytes_ != 0 && uint64_t{count} * descSize > volumeBytes_)) {
    Log("the super block names " + std::to_string(count) + " block groups, more than the device can hold");
    return false;
  }
  // Groups start with table 0, which InodeOffset treats as out of range. A descriptor block that
  // cannot be read therefore makes its groups' inodes unavailable without stopping the rest.
  groups.assign(count, ExtGroup{});
  std::vector<uint8_t> block(super.blockSize);
  // ReadBlock would consult geometry_, which Open has not set yet, so the bounds come from the
  // super block passed in.
  auto readBlock = [&](uint64_t at) {
    uint64_t offset = 0;
    return at < super.blockCount && CheckedMul(at, super.blockSize, &offset) &&
           ReadBytes(offset, block.data(), super.blockSize);
  };
  // Without meta groups the descriptor blocks follow the super block in one row. With them,
  // 4096-byte blocks and 64-byte descriptors, descriptor block 2 serves groups from 128 on and
  // lies at block 128 * 32768 = 4194304, or one later if that group has a super block copy.
  const bool metaBg = (super.incompat & ext_feature::kIncompatMetaBg) != 0;
  uint64_t bad = 0;
  for (uint32_t first = 0; first < count; first += perBlock) {
    const uint64_t index = first / perBlock;
    uint64_t where = super.firstDataBlock + 1 + index;
    if (metaBg && index >= super.firstMetaBg) {
      // Meta groups keep their descriptor block in their own first group.
      const uint64_t group = index * perBlock;
      where = super.firstDataBlock + group * super.blocksPerGroup + (ExtGroupHasSuper(super, group) ? 1 : 0);
    }
    if (!readBlock(where)) {
      Log("group descriptors at block " + std::to_string(where) + " cannot be read");
      if (first == 0) return false;
      continue;
    }
    for (uint32_t i = 0; i < perBlock && first + i < count; ++i) {
      const ByteView d(block.data() + size_t{i} * descSize, descSize);
      ExtGroup& g = groups[first + i];
      g.blockBitmap = d.U32(0x00);
      g.inodeBitmap = d.U32(0x04);
      g.inodeTable = d.U32(0x08);
      g.flags = d.U16(0x12);
      if (descSize >= 64) {
        g.blockBitmap |= uint64_t{d.U32(0x20)} << 32;
        g.inodeBitmap |= uint64_t{d.U32(0x24)} << 32;
        g.inodeTable |= uint64_t{d.U32(0x28)} << 32;
      }
      if (super.HasMetadataCsum()) {
        std::vector<uint8_t> copy(d.data(), d.data() + descSize);
        copy[0x1E] = copy[0x1F] = 0;
        uint32_t crc = Crc32cLe32(super.checksumSeed, first + i);
        crc = Crc32cUpdate(crc, copy.data(), copy.size());
        // Descriptors store only the low 16 bits. Failures are counted and logged once at the end,
        // not group by group.
        if ((crc & 0xFFFF) != d.U16(0x1E)) ++bad;
      }
    }
  }
  if (bad != 0) Log(std::to_string(bad) + " group descriptor(s) fail their checksum; read on");
  return true;
}

// Inode numbers start at 1: with 8192 per group, number 8193 is the first inode of group 1. Zero
// can signal failure because a table at block 0 is refused.
uint64_t ExtVolume::InodeOffset(uint32_t number) const {
  if (number == 0 || number > Super().inodeCount || Super().inodesPerGroup == 0) return 0;
  const uint64_t group = (number - 1) / Super().inodesPerGroup;
  const uint64_t index = (number - 1) % Super().inodesPerGroup;
  if (group >= Groups().size()) return 0;
  const uint64_t table = Groups()[group].inodeTable;
  const uint64_t tableBlocks = (uint64_t{Super().inodesPerGroup} * Super().inodeSize + Super().blockSize - 1) / Super().blockSize;
  // Subtracting instead of adding keeps the test from overflowing; table is already known to be
  // below blockCount.
  if (table == 0 || table >= Super().blockCount || tableBlocks > Super().blockCount - table) return 0;
  return table * Super().blockSize + index * Super().inodeSize;
}

bool ExtVolume::ReadInodeAt(uint64_t offset, uint32_t number, ExtInode& inode) {
  if (offset == 0) return false;
  std::vector<uint8_t> bytes(Super().inodeSize);
  // A volume opened for one file reads one inode: no window for it.
  const bool read = inodeReads_++ == 0 ? ReadBytes(offset, bytes.data(), Super().inodeSize)
                                       : ReadWindowed(offset, bytes.data(), Super().inodeSize);
  if (!read) return false;
  inode = ParseExtInode(Super(), ByteView(bytes.data(), bytes.size()), number);
  return true;
}

bool ExtVolume::ReadInode(uint32_t number, ExtInode& inode) { return ReadInodeAt(InodeOffset(number), number, inode); }

// False means the data lies in blocks, and FileRuns is the way to it.
bool ExtVolume::InlineBytes(const ExtInode& inode, std::vector<uint8_t>& bytes) const {
  bytes.clear();
  if (inode.IsSymlink() && !inode.HasInlineData() && !inode.UsesExtents() && inode.size < 60) {
    bytes.assign(inode.block, inode.block + inode.size);
    return true;
  }
  if (!inode.HasInlineData()) return false;
  // The first 60 bytes sit in i_block, the rest in the "system.data" attribute.
  const uint64_t size = std::min<uint64_t>(inode.size, 60 + inode.inlineExtra.size());
  // The size was capped to the bytes at hand: an inode size of 100 with 20 extra bytes yields 80,
  // 60 from here and 20 from the attribute.
  bytes.assign(inode.block, inode.block + std::min<uint64_t>(size, 60));
  if (size > 60) bytes.insert(bytes.end(), inode.inlineExtra.begin(), inode.inlineExtra.begin() + static_cast<ptrdiff_t>(size - 60));
  return true;
}

// Expects runs in logical order. Blocks 0-3 at 100 and 4-5 at 104 become one run of 6; had the
// second been at 200, both would stay. Holes join holes without comparing positions.
void AppendExtRun(std::vector<ExtRun>& runs, const ExtRun& run) {
  if (run.count == 0) return;
  if (!runs.empty()) {
    ExtRun& last = runs.back();
    if (last.zeros == run.zeros && last.logical + last.count == run.logical &&
        (last.physical == 0) == (run.physical == 0) &&
        (run.physical == 0 || last.physical + last.count == run.physical)) {
      last.count += run.count;
      return;
    }
  }
  runs.push_back(run);
}

uint64_t ExtVolume::ReadableBlocks() const {
  uint64_t blocks = Super().blockCount;
  if (volumeBytes_ != 0) blocks = std::min<uint64_t>(blocks, volumeBytes_ / Super().blockSize);
  return blocks;
}

bool ExtVolume::FileRuns(const ExtInode& inode, std::vector<ExtRun>& runs) {
  runs.clear();
  if (inode.HasInlineData()) return true;
  if (inode.IsSymlink() && !inode.UsesExtents() && inode.size < 60) return true;  // the text is in i_block
  // Rounds up by the remainder, since adding blockSize - 1 could overflow for a damaged size near
  // the 64-bit limit.
  const uint64_t limit = inode.size / Super().blockSize + (inode.size % Super().blockSize != 0 ? 1 : 0);
  if (limit == 0) return true;
  return inode.UsesExtents() ? ExtentRuns(inode, runs, limit) : MapRuns(inode, runs, limit);
}

// Walks the tree depth first on an explicit stack, then sorts and trims what it found. A bad node
// loses its own subtree and turns the result false, while the other branches are still read.
bool ExtVolume::ExtentRuns(const ExtInode& inode, std::vector<ExtRun>& runs, uint64_t limit) {
  struct Node {
    std::vector<uint8_t> bytes;
    uint64_t block;  // 0 for the root in the inode
    unsigned level;
  };
  const std::string who = "inode " + std::to_string(inode.number);
  std::vector<Node> stack;
  stack.push_back({std::vector<uint8_t>(inode.block, inode.block + 60), 0, 0});
  std::set<uint64_t> visited;
  bool ok = true;
  std::vector<uint8_t> block(Super().blockSize);
  size_t badChecksums = 0;
  while (!stack.empty()) {
    const Node node = std::move(stack.back());
    stack.pop_back();
    const ByteView n(node.bytes.data(), node.bytes.size());
    const uint16_t entries = n.U16(2);
    const uint16_t max = n.U16(4);
    const uint16_t depth = n.U16(6);
    // The root's 60 bytes hold a 12-byte header and at most 4 entries of 12. Checking the count
    // against the node's size here keeps the entry reads below inside it.
    if (n.U16(0) != kExtentMagic || size_t{entries} * 12 + 12 > n.size() || entries > max) {
      Log(who + ": a damaged extent tree node" + (node.block != 0 ? " at block " + std::to_string(node.block) : "") +
          "; its data from there is missing");
      ok = false;
      continue;
    }
    if (node.level > 0 && node.level + depth > kMaxExtentDepth) {
      ok = false;
      continue;
    }
    // The root is covered by the inode's own checksum. In a tree block the checksum follows the
    // room for `max` entries: 340 entries in 4096 bytes put it at 4092.
    if (node.block != 0 && Super().HasMetadataCsum() && size_t{max} * 12 + 16 <= n.size()) {
      uint32_t crc = Crc32cLe32(Super().checksumSeed, inode.number);
      crc = Crc32cLe32(crc, inode.generation);
      crc = Crc32cUpdate(crc, n.data(), size_t{max} * 12 + 12);
      if (crc != n.U32(size_t{max} * 12 + 12)) ++badChecksums;
    }
    if (depth == 0) {
      for (uint16_t i = 0; i < entries; ++i) {
        const size_t at = 12 + size_t{i} * 12;
        ExtRun run;
        run.logical = n.U32(at);
        uint16_t length = n.U16(at + 4);
        // Exactly 32768 is still a written extent of full length; 32770 means 2 blocks that read
        // as zeros.
        if (length > 32768) {
          length = static_cast<uint16_t>(length - 32768);
          run.zeros = true;  // allocated but never written
        }
        run.count = length;
        run.physical = n.U32(at + 8) | uint64_t{n.U16(at + 6)} << 32;
        if (run.logical >= limit) continue;
        // Clipped before the range check below, so blocks allocated beyond the file's size cannot
        // make an extent look damaged.
        run.count = std::min<uint64_t>(run.count, limit - run.logical);
        if (!run.zeros && (run.physical == 0 || run.physical >= Super().blockCount ||
                           run.count > Super().blockCount - run.physical)) {
          Log(who + ": an extent names block " + std::to_string(run.physical) +
              ", past the volume's end; those blocks read as zeros");
          ok = false;
          run.physical = 0;
        }
        if (run.zeros) run.physical = 0;
        runs.push_back(run);
      }
      continue;
    }
    if (depth > kMaxExtentDepth || node.level >= kMaxExtentDepth) {
      Log(who + ": the extent tree is deeper than any volume writes; its lower levels are skipped");
      ok = false;
      continue;
    }
    // Index entries are pushed last to first so the leaves come out in order.
    for (int i = entries - 1; i >= 0; --i) {
      const size_t at = 12 + size_t(i) * 12;
      if (n.U32(at) >= limit) continue;
      const uint64_t child = n.U32(at + 4) | uint64_t{n.U16(at + 8)} << 32;
      if (!BlockInRange(child)) {
        Log(who + ": an extent index names block " + std::to_string(child) + ", past the volume's end");
        ok = false;
        continue;
      }
      // A block may be entered once, and the set may not outgrow the blocks that can be read.
      // Together these bound the walk even when damaged nodes point at each other.
      if (!visited.insert(child).second || visited.size() > std::min<uint64_t>(kMaxExtentNodes, ReadableBlocks())) {
        Log(who + ": the extent tree comes back to block " + std::to_string(child) + "; the loop is cut there");
        ok = false;
        continue;
      }
      if (!ReadBlock(child, block.data())) {
        Log(who + ": extent tree block " + std::to_string(child) + " cannot be read");
        ok = false;
        continue;
      }
      const uint16_t childDepth = ByteView(block.data(), block.size()).U16(6);
      // Depth must fall by exactly one per level, so every accepted path ends at a leaf.
      if (childDepth + 1 != depth) {
        Log(who + ": extent tree block " + std::to_string(child) + " is not at the depth its parent names");
        ok = false;
        continue;
      }
      // Stores a copy of the block, because the shared buffer is overwritten by the next sibling.
      stack.push_back({block, child, node.level + 1});
    }
  }
  if (badChecksums != 0) Log(who + ": " + std::to_string(badChecksums) + " extent block(s) fail their checksum; read on");
  // Leaves of a sound tree come in order; a damaged one may not.
  std::stable_sort(runs.begin(), runs.end(), [](const ExtRun& a, const ExtRun& b) { return a.logical < b.logical; });
  std::vector<ExtRun> joined;
  uint64_t next = 0;
  for (ExtRun run : runs) {
    if (run.logical < next) {  // overlapping extents: the first one wins
      // With blocks 0-7 at 100 and 4-11 at 200, next is 8 and skip is 4, leaving blocks 8-11 at
      // 204. A hole keeps physical 0, since moving it would turn it into a block number.
      const uint64_t skip = next - run.logical;
      if (skip >= run.count) continue;
      run.logical += skip;
      run.count -= skip;
      if (run.physical != 0) run.physical += skip;
    }
    next = run.logical + run.count;
    AppendExtRun(joined, run);
  }
  runs = std::move(joined);
  return ok;
}

// Follows the older block map: 12 direct pointers, then single, double and triple indirect trees.
// Blocks are added in rising logical order, which lets AppendExtRun join them as they come.
bool ExtVolume::MapRuns(const ExtInode& inode, std::vector<ExtRun>& runs, uint64_t limit) {
  const std::string who = "inode " + std::to_string(inode.number);
  const uint64_t perBlock = Super().blockSize / 4;
  bool ok = true;
  bool loggedPast = false;
  // No file has more blocks than the volume: a map that names more (the
  // same pointer blocks again and again) is cut there.
  uint64_t budget = ReadableBlocks();
  auto addBlock = [&](uint64_t logical, uint64_t physical) {
    // A zero pointer is a hole: it adds no run and costs no budget.
    if (physical == 0) return;
    if (budget == 0) {
      if (ok) Log(who + ": the block map names more blocks than the volume holds; the rest is left out");
      ok = false;
      return;
    }
    --budget;
    if (physical >= Super().blockCount) {
      if (!loggedPast) Log(who + ": the block map names block " + std::to_string(physical) + ", past the volume's end; those blocks read as zeros");
      loggedPast = true;
      ok = false;
      return;
    }
    AppendExtRun(runs, ExtRun{logical, physical, 1, false});
  };
  const ByteView root(inode.block, 60);
  for (uint64_t i = 0; i < 12 && i < limit; ++i) addBlock(i, root.U32(i * 4));
  // Indirect levels: each pointer block holds perBlock numbers of the level below.
  std::vector<std::vector<uint8_t>> buffers(3, std::vector<uint8_t>(Super().blockSize));
  // Holds references to the caller's budget, flags and buffers, so all three trees draw on one
  // budget and a block past the end is logged once per file.
  struct Walk {
    ExtVolume& volume;
    std::vector<std::vector<uint8_t>>& buffers;
    uint64_t perBlock, limit;
    uint64_t& budget;
    const std::function<void(uint64_t, uint64_t)>& add;
    bool& ok;
    const std::string& who;
    bool& loggedPast;
    void Go(uint64_t pointer, unsigned level, uint64_t firstLogical, uint64_t span) {
      if (pointer == 0 || firstLogical >= limit || budget == 0) return;
      // Pointer blocks are charged too, so a map of looping pointer blocks without any data still
      // comes to an end.
      --budget;
      if (!volume.BlockInRange(pointer)) {
        if (!loggedPast) volume.Log(who + ": the block map names block " + std::to_string(pointer) + ", past the volume's end; those blocks read as zeros");
        loggedPast = true;
        ok = false;
        return;
      }
      std::vector<uint8_t>& buffer = buffers[level - 1];
      if (!volume.ReadBlock(pointer, buffer.data())) {
        volume.Log(who + ": block map block " + std::to_string(pointer) + " cannot be read");
        ok = false;
        return;
      }
      // Logical blocks covered by each pointer: with 1024 pointers per block, 1048576 at level 2
      // becomes 1024, and at level 1 it is a single block.
      const uint64_t childSpan = span / perBlock;
      // The lower levels reuse their buffers: copy this level's pointers first.
      std::vector<uint32_t> pointers(perBlock);
      std::memcpy(pointers.data(), buffer.data(), perBlock * 4);
      for (uint64_t i = 0; i < perBlock; ++i) {
        const uint64_t logical = firstLogical + i * childSpan;
        if (logical >= limit) break;
        if (level == 1)
          add(logical, pointers[i]);
        else
          Go(pointers[i], level - 1, logical, childSpan);
      }
    }
  };
  // Walk keeps only a reference to this function, so it must outlive the walk.
  const std::function<void(uint64_t, uint64_t)> add = addBlock;
  Walk walk{*this, buffers, perBlock, limit, budget, add, ok, who, loggedPast};
  // With 1024 pointers per block the single tree starts at logical block 12, the double at 1036
  // and the triple at 1049612. Their root pointers are entries 12, 13 and 14 of the inode's block
  // field.
  uint64_t first = 12, span = perBlock;
  for (unsigned level = 1; level <= 3; ++level) {
    walk.Go(root.U32((11 + level) * 4), level, first, span);
    if (span > UINT64_MAX / perBlock) break;
    first += span;
    span *= perBlock;
  }
  return ok;
}

}  // namespace tessaly

// An ext2, ext3 or ext4 volume as the reader sees it: the super block, the
// group descriptors and inodes, read through a caller's read function so the
// same code serves mounting, saving, the tests and the fuzz harness. Every
// value comes from the device and is checked before it is used: a damaged
// volume gives log lines and less data, never a crash or an endless walk.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/util/bytes.h"

namespace tessaly {

// Feature bits of the super block that change how the volume is read.
namespace ext_feature {
constexpr uint32_t kCompatHasJournal = 0x4;
constexpr uint32_t kCompatDirIndex = 0x20;
constexpr uint32_t kIncompatFiletype = 0x2;
constexpr uint32_t kIncompatMetaBg = 0x10;
constexpr uint32_t kIncompatExtents = 0x40;
constexpr uint32_t kIncompat64Bit = 0x80;
constexpr uint32_t kIncompatFlexBg = 0x200;
constexpr uint32_t kIncompatCsumSeed = 0x2000;
constexpr uint32_t kIncompatInlineData = 0x8000;
constexpr uint32_t kRoCompatSparseSuper = 0x1;
constexpr uint32_t kRoCompatHugeFile = 0x8;
constexpr uint32_t kRoCompatMetadataCsum = 0x400;
}  // namespace ext_feature

// Inode flags the reader follows.
constexpr uint32_t kExtIndexFlag = 0x1000;
constexpr uint32_t kExtHugeFileFlag = 0x40000;
constexpr uint32_t kExtExtentsFlag = 0x80000;
constexpr uint32_t kExtInlineDataFlag = 0x10000000;

constexpr uint32_t kExtRootInode = 2;

struct ExtSuper {
  uint64_t blockCount = 0;
  uint64_t freeBlocks = 0;
  uint32_t inodeCount = 0;
  uint32_t freeInodes = 0;
  uint32_t firstDataBlock = 0;
  uint32_t blockSize = 0;
  uint32_t blocksPerGroup = 0;
  uint32_t inodesPerGroup = 0;
  uint32_t inodeSize = 128;
  uint32_t descSize = 32;
  uint32_t firstMetaBg = 0;
  uint32_t reservedGdtBlocks = 0;
  uint32_t journalInode = 0;
  uint32_t compat = 0, incompat = 0, roCompat = 0;
  uint32_t revision = 0;
  uint32_t checksumSeed = 0;  // crc32c of the UUID, or the stored seed
  uint32_t mountTime = 0, writeTime = 0, mkfsTime = 0;
  uint16_t state = 0;
  uint8_t uuid[16] = {};
  std::string label;  // the volume name's bytes up to the first zero
  bool checksumOk = true;

  bool Has64Bit() const { return (incompat & ext_feature::kIncompat64Bit) != 0; }
  bool HasMetadataCsum() const { return (roCompat & ext_feature::kRoCompatMetadataCsum) != 0; }
  bool HasFiletype() const { return (incompat & ext_feature::kIncompatFiletype) != 0; }
  bool HasJournal() const { return (compat & ext_feature::kCompatHasJournal) != 0; }
  uint32_t GroupCount() const;
};

// Parses the 1024-byte super block; false when it is not one or its
// geometry cannot be read (block size, group sizes, counts out of range).
bool ParseExtSuper(ByteView bytes, ExtSuper& super);
// True when a group holds a copy of the super block (every group without
// sparse_super; else 0, 1 and the powers of 3, 5 and 7).
bool ExtGroupHasSuper(const ExtSuper& super, uint64_t group);

struct ExtGroup {
  uint64_t blockBitmap = 0;
  uint64_t inodeBitmap = 0;
  uint64_t inodeTable = 0;
  uint16_t flags = 0;  // 1: inodes uninitialised, 2: block bitmap uninitialised
};

// The fields of one inode the reader uses.
struct ExtInode {
  uint32_t number = 0;
  uint16_t mode = 0;
  uint16_t links = 0;
  uint32_t flags = 0;
  uint32_t generation = 0;
  uint32_t dtime = 0;
  uint64_t size = 0;
  uint64_t blocks = 0;  // i_blocks as stored
  // Seconds since 1970 and nanoseconds; crtime only where the inode holds it.
  int64_t atime = 0, mtime = 0, ctime = 0, crtime = 0;
  uint32_t atimeNs = 0, mtimeNs = 0, ctimeNs = 0, crtimeNs = 0;
  bool hasCrtime = false;
  uint8_t block[60] = {};  // i_block: block map, extent root, inline data or symlink text
  std::vector<uint8_t> inlineExtra;  // inline data past the first 60 bytes ("system.data")
  bool checksumOk = true;

  uint16_t Type() const { return mode & 0xF000; }
  bool IsDirectory() const { return Type() == 0x4000; }
  bool IsRegular() const { return Type() == 0x8000; }
  bool IsSymlink() const { return Type() == 0xA000; }
  bool UsesExtents() const { return (flags & kExtExtentsFlag) != 0; }
  bool HasInlineData() const { return (flags & kExtInlineDataFlag) != 0; }
  // A live inode: in use and not deleted.
  bool InUse() const { return mode != 0 && links != 0 && dtime == 0; }
};

// Parses an inode's bytes (the inode size of the volume). `number` is only
// used for the checksum.
ExtInode ParseExtInode(const ExtSuper& super, ByteView bytes, uint32_t number);

// One stretch of a file: `count` blocks from logical block `logical`, at
// physical block `physical`; physical 0 is a hole. Uninitialised extents
// read as zeros too.
struct ExtRun {
  uint64_t logical = 0;
  uint64_t physical = 0;
  uint64_t count = 0;
  bool zeros = false;
};

// What Open reads once per volume: kept by a mount context so that reading
// file after file does not read it again.
struct ExtGeometry {
  ExtSuper super;
  std::vector<ExtGroup> groups;
};

class ExtVolume {
 public:
  // Reads `length` bytes at `offset` from the volume's start; the count delivered.
  using ReadFn = std::function<uint32_t(void* buffer, uint32_t length, uint64_t offset)>;
  using LogFn = std::function<void(const std::string& line)>;

  ExtVolume(ReadFn read, LogFn log, uint64_t volumeBytes) : read_(std::move(read)), log_(std::move(log)), volumeBytes_(volumeBytes) {}

  // Reads the super block and the group descriptors; false when the volume
  // cannot be read as ext.
  bool Open();
  // Takes what an earlier Open of the same volume read.
  void Open(std::shared_ptr<const ExtGeometry> geometry) { geometry_ = std::move(geometry); }
  const std::shared_ptr<const ExtGeometry>& Geometry() const { return geometry_; }

  const ExtSuper& Super() const { return geometry_->super; }
  const std::vector<ExtGroup>& Groups() const { return geometry_->groups; }
  uint32_t BlockSize() const { return Super().blockSize; }

  // Byte offset of an inode in its table from the volume start; 0 when the
  // number or its group's table is out of range.
  uint64_t InodeOffset(uint32_t number) const;
  // Reads inode `number`; false when it cannot be read.
  bool ReadInode(uint32_t number, ExtInode& inode);
  // Parses an inode from `offset` (its table, or a journal copy).
  bool ReadInodeAt(uint64_t offset, uint32_t number, ExtInode& inode);

  // The runs of an inode's data, in logical order, up to the blocks its size
  // needs. Holes between runs are not listed. False when the map is damaged
  // (logged; the runs read so far are kept).
  bool FileRuns(const ExtInode& inode, std::vector<ExtRun>& runs);
  // The bytes of a file held in the inode itself (inline data, short symlinks).
  bool InlineBytes(const ExtInode& inode, std::vector<uint8_t>& bytes) const;

  // Reads block `block` into `buffer` (BlockSize() bytes); false when the
  // block lies past the volume or the read fails.
  bool ReadBlock(uint64_t block, uint8_t* buffer);
  bool ReadBytes(uint64_t offset, void* buffer, uint32_t length);
  // Blocks of the volume the device holds.
  uint64_t ReadableBlocks() const;
  // True when the block lies inside the volume's recorded size.
  bool BlockInRange(uint64_t block) const { return block != 0 && block < Super().blockCount; }

  void Log(const std::string& line) const {
    if (log_) log_(line);
  }

 private:
  bool ReadGroups(const ExtSuper& super, std::vector<ExtGroup>& groups);
  // Inode reads go through a window of the volume: the inodes of one
  // directory mostly lie side by side in their table.
  bool ReadWindowed(uint64_t offset, void* buffer, uint32_t length);
  bool ExtentRuns(const ExtInode& inode, std::vector<ExtRun>& runs, uint64_t limitBlocks);
  bool MapRuns(const ExtInode& inode, std::vector<ExtRun>& runs, uint64_t limitBlocks);

  ReadFn read_;
  LogFn log_;
  uint64_t volumeBytes_ = 0;
  std::shared_ptr<const ExtGeometry> geometry_ = std::make_shared<ExtGeometry>();
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
  uint32_t windowLength_ = 0;
  uint64_t inodeReads_ = 0;
};

// Adds a run to `runs`, joining it to the last one where they continue each other.
void AppendExtRun(std::vector<ExtRun>& runs, const ExtRun& run);

}  // namespace tessaly

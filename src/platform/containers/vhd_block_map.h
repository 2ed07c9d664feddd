// Where a differencing VHD keeps each sector of its disk: in a block of its
// own file, or in its parent. The disk is cut into blocks (2 MiB as Windows
// writes them); the block allocation table gives each block's place in the
// file, and each block starts with a bitmap with one bit per sector: set,
// the sector is the child's own; clear, the parent's. One bitmap byte can
// mix both, so the choice is made sector by sector.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::platform::containers {

class VhdBlockMap {
 public:
  enum class Kind { Own, Parent, Unreadable };
  struct Run {
    Kind kind = Kind::Unreadable;
    uint64_t fileOffset = 0;  // Own: where the run's first byte lies in the file
    uint64_t length = 0;      // bytes of the disk, at least 1
  };

  // Reads the footer, dynamic header and block table of the differencing VHD
  // open as `fd` (`fileSize` bytes). False with the reason in *why for any
  // other file, or one whose structures do not fit it.
  bool Load(int fd, uint64_t fileSize, std::string* why);

  uint64_t DiskSize() const { return diskSize_; }
  // The parent's file name as the child records it: the relative Windows
  // path of its parent locators, else the absolute one, else the Mac one,
  // else the parent name of its header. Empty when it records none.
  const std::string& ParentName() const { return parentName_; }
  // The identifier the parent's footer must carry.
  const std::array<uint8_t, 16>& ParentId() const { return parentId_; }

  // The run of disk bytes at `offset` (below DiskSize()) that one source
  // serves, at most `maxLength` (>= 1) long and never past a block's end.
  // Unreadable: the block's bitmap cannot be read.
  Run Find(uint64_t offset, uint64_t maxLength);

 private:
  const uint8_t* BitmapOf(uint64_t block);  // null when it cannot be read

  int fd_ = -1;
  uint64_t fileSize_ = 0;
  uint64_t diskSize_ = 0;
  uint32_t blockSize_ = 0;
  uint32_t bitmapBytes_ = 0;
  std::vector<uint32_t> table_;  // sector of each block in the file; all ones: none
  std::string parentName_;
  std::array<uint8_t, 16> parentId_{};
  // Bitmaps read so far (slot = block modulo the count).
  struct Slot {
    uint64_t block = UINT64_MAX;
    bool readable = false;
    std::unique_ptr<uint8_t[]> bytes;
  };
  std::vector<Slot> slots_;
};

// The footer of a VHD file (its last 512 bytes; the copy at its start for a
// dynamic or differencing disk, whose last sector may be cut short): its
// disk type (2 fixed, 3 dynamic, 4 differencing) and unique identifier.
struct VhdFooter {
  uint32_t diskType = 0;
  uint64_t dataOffset = 0;
  uint64_t currentSize = 0;
  std::array<uint8_t, 16> uniqueId{};
};
// False when `fd` holds no VHD footer at its start or end.
bool ReadVhdFooter(int fd, uint64_t fileSize, VhdFooter* footer);

}  // namespace tessaly::platform::containers

// Content evidence for a candidate layout: the array it builds must start
// with a partition table or a volume boot sector, its volumes must be
// recognised by the engine's recognisers, and their structures that run
// over many blocks must check out: FAT copies equal, directories whose "."
// entries name their own cluster, the exFAT boot checksum and up-case table
// checksum, NTFS MFT records numbered in sequence, ext superblock backups;
// and live files whose data is there (not zeros) where their clusters lie.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/util/bytes.h"

namespace tessaly {

// Reads array bytes; false when they cannot be had (not sampled, a row that
// cannot be rebuilt).
using ArrayReadFn = std::function<bool(uint64_t offset, uint32_t length, uint8_t* out)>;

struct StructureTally {
  uint64_t passed = 0;    // bytes of structure that checked out
  uint32_t failed = 0;    // checks that found a contradiction
  uint32_t volumes = 0;   // volumes recognised
  // Live files whose data reads as zeros, or whose cluster chain breaks:
  // possible on a real disk, but a layout that shows fewer reads it better.
  uint32_t suspect = 0;
  std::vector<std::string> evidence;  // one line per volume, for people
};

// What `first` (the first 1024 bytes of a member or array) is as the start
// of an array: an MBR with sane entries or a GPT's protective MBR and
// header, the boot sector of a file system the engine recognises (an array
// formatted whole), or neither.
enum class ArrayStart { None, BootSector, PartitionTable };
ArrayStart ArrayStartKind(ByteView first);

// Checks the array's structures. `thorough` compares whole FAT copies and
// walks more directories (for the few candidates left at the end).
void CheckArrayStructures(const ArrayReadFn& read, bool thorough, StructureTally* tally);

}  // namespace tessaly

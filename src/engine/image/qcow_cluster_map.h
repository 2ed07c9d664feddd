// Where the disk's bytes lie in a QCOW2/3 file, for reading them straight
// from it: libqcow copies every cluster through a cache of its own, one
// cluster per file read, which costs more than the read itself. Plain
// mappings (a data cluster at a file offset, a cluster of zeros) and
// compressed clusters (where their stored bytes lie) are answered here;
// anything else (reserved bits, a table that cannot be read) is left to
// libqcow, which stays the reader of record where it opens the file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform_file.h"

namespace tessaly::image {

class QcowClusterMap {
 public:
  enum class Kind { Data, Zeros, Compressed, Library };
  struct Run {
    Kind kind = Kind::Library;
    // Data: where the run's first byte lies in the file; Compressed: where
    // the cluster's stored bytes start.
    uint64_t fileOffset = 0;
    uint64_t length = 0;        // bytes of the disk, at least 1
    uint64_t storedLength = 0;  // Compressed: the stored bytes (a run is one cluster or less)
  };

  // Reads the header and L1 table through the open file `file`, which the
  // caller keeps open while the map is used. False (the file is then read
  // through libqcow only) for anything but a version 2 or 3 file without a
  // backing file, encryption, external data file or extended L2 entries,
  // and for tables that do not fit the file.
  bool Load(const platform::FileHandle& file, uint64_t fileSize);

  uint64_t ClusterBytes() const { return uint64_t{1} << clusterBits_; }
  // The compression type the header records: 0 deflate, 1 zstd.
  uint8_t CompressionType() const { return compressionType_; }

  // The run of disk bytes at `offset` (below the disk size) of one kind,
  // Data runs contiguous in the file, at most `maxLength` long.
  Run Find(uint64_t offset, uint64_t maxLength);

 private:
  struct Cluster {
    Kind kind;
    uint64_t fileOffset;
    uint64_t stored = 0;  // Compressed: bytes stored
  };
  Cluster ClusterAt(uint64_t index);
  const uint8_t* TableAt(uint64_t l1Index);  // null when it cannot be read

  const platform::FileHandle* file_ = nullptr;
  uint64_t fileSize_ = 0;
  uint32_t clusterBits_ = 16;
  uint32_t version_ = 2;
  uint8_t compressionType_ = 0;
  std::vector<uint64_t> l1_;
  // L2 tables read so far, a few at a time (slot = L1 index modulo the count).
  struct Slot {
    uint64_t l1Index = UINT64_MAX;
    bool readable = false;
    std::unique_ptr<uint8_t[]> bytes;
  };
  std::vector<Slot> slots_;
};

}  // namespace tessaly::image

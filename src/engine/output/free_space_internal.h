// Shared parts of the free-space variants: the output file and a writer that
// copies free clusters, joining neighbours into reads of up to 2 MiB, the
// next runs read while one is written.
// Free clusters a few used ones apart are read in the same read (the used
// bytes between them are dropped), so that fragmented free space costs a
// read per 2 MiB, not one per cluster.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/device/read_ahead.h"
#include "engine/fs/file_tree.h"
#include "engine/output/data_copy.h"
#include "engine/output/free_space.h"

namespace tessaly::freespace {

// Cluster sizes accepted from a partition record: a power of two, 512 B to 32 MiB.
bool SaneClusterSize(uint64_t clusterSize);

// Creates the output file (new, or truncated with `overwrite`); logs the open
// line with the path on failure and returns -1.
int CreateOutput(MountContext& context, const std::string& path, bool overwrite);

// Used bytes between two free clusters that are read over rather than
// starting a new read: one read of 64 KiB costs less than two reads.
constexpr uint64_t kFreeSpaceBridgeBytes = uint64_t{64} << 10;

class FreeClusterWriter {
 public:
  FreeClusterWriter(MountContext& context, DeviceHandle& h, int output, uint64_t clusterSize, uint8_t mode,
                    FreeSpaceStats& stats);
  // Copies free cluster number `index` (the output position in mode 1) from
  // absolute device `offset`. False when the output refused the bytes.
  bool Add(uint64_t offset, uint64_t index);
  // Writes what is pending; false when the output refused it.
  bool Flush();
  // Writes the runs already read or being read, so the caller may read the
  // device itself (its allocation structure) with nothing else reading it,
  // and its log lines come after those of the runs before.
  bool Settle();

 private:
  // A part of a run that is free clusters, from `at` bytes into it.
  struct Fragment {
    uint64_t at;
    uint64_t length;
  };
  // A run handed to the read-ahead, written when its bytes are back.
  struct Run {
    uint64_t read;   // device offset
    uint64_t write;  // output offset
    uint64_t span;   // bytes read, used ones between its fragments included
    uint64_t free;   // bytes of free clusters in it
    std::vector<Fragment> fragments;
  };
  // Hands the pending run to the read-ahead (writing the oldest first when
  // every buffer is taken).
  bool HandOver();
  // Writes the oldest run handed over.
  bool WriteOldest();

  MountContext& context_;
  DeviceHandle& h_;
  int output_;
  uint64_t clusterSize_;
  uint8_t mode_;
  FreeSpaceStats& stats_;
  ReadAhead ahead_;
  std::deque<Run> inFlight_;  // handed to the read-ahead, in order
  uint64_t runRead_ = 0;   // device offset of the pending run
  uint64_t runWrite_ = 0;  // output offset of the pending run
  uint64_t runSpan_ = 0;   // bytes the run reads, used ones between its fragments included
  uint64_t runFree_ = 0;   // bytes of free clusters in it
  std::vector<Fragment> fragments_;
  uint64_t packedPosition_ = 0;  // next output offset in mode 0
  bool failed_ = false;
};

// Scans one cluster of an allocation bitmap whose first bit stands for
// cluster-count index `base`: every 0 bit n below `clusterCount` is a free
// cluster handed to `take(n)`. One progress step per byte. False when `take`
// failed or the walk was cancelled.
template <typename Take>
bool ScanBitmapCluster(MountContext& context, const uint8_t* bits, uint64_t bytes, uint64_t base,
                       uint64_t clusterCount, Take take) {
  for (uint64_t k = 0; k < bytes; ++k) {
    if (IsCancelRequested()) return false;
    const uint8_t byte = bits[k];
    const uint64_t first = base + k * 8;
    if (first >= clusterCount) return true;  // padding bits: no such clusters
    if (byte != 0xFF) {
      for (unsigned t = 0; t < 8; ++t) {
        if (byte & (1u << t)) continue;
        const uint64_t n = first + t;
        if (n >= clusterCount) break;
        if (!take(n)) return false;
      }
    }
    SendProgressStep(context.progressWindow);
  }
  return true;
}

// Number of whole clusters between absolute offset `first` and the partition
// end (the device end for a record without a size).
uint64_t ClustersInside(const MountContext& context, uint64_t first, uint64_t clusterSize);

bool ExtractNtfs(MountContext& context, DeviceHandle& h, const std::string& path, uint8_t mode, bool overwrite,
                 FreeSpaceStats& stats);
bool ExtractFat(MountContext& context, DeviceHandle& h, const std::string& path, uint8_t mode, bool overwrite,
                FreeSpaceStats& stats);
bool ExtractExfat(MountContext& context, DeviceHandle& h, const std::string& path, uint8_t mode, bool overwrite,
                  FreeSpaceStats& stats);
bool ExtractExt(MountContext& context, DeviceHandle& h, const std::string& path, uint8_t mode, bool overwrite,
                FreeSpaceStats& stats);

}  // namespace tessaly::freespace

// Directory reading of the exFAT reader: loads a directory's entry table
// (through the FAT chain or contiguously), turns its entry sets into nodes,
// and follows the directories below it without recursion.
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/fs/exfat_entry_set.h"
#include "engine/fs/exfat_reader.h"
#include "engine/fs/exfat_volume.h"

namespace tessaly {

namespace {

using exfat::EntrySet;
using exfat::Geometry;

enum class DirRead { Chain, Contiguous, None };

// A directory node already in the tree whose entry table is still to be read.
struct PendingDir {
  ClusterNode* node;
  DirRead how;
};

// Stream flag values that decide how a directory is followed.
constexpr uint8_t kFlagsFatChain = 0x01;    // allocation possible, FAT chain
constexpr uint8_t kFlagsContiguous = 0x03;  // allocation possible, no FAT chain

// Directories with a first cluster of 0 to 3 are not entered: clusters 2 and
// 3 normally hold the allocation bitmap and the up-case table.
constexpr uint32_t kFirstDirectoryCluster = 4;

class DirectoryWalker {
 public:
  DirectoryWalker(MountContext& context, DeviceHandle& h)
      : context_(context), h_(h), geometry_(exfat::ReadGeometry(context)) {}

  // Reads `directory` from `cluster` through the FAT, then everything below.
  void Run(ClusterNode& directory, uint32_t cluster) {
    if (!geometry_.valid) return;
    LoadChain(cluster);
    Parse(directory, cluster);
    while (!pending_.empty() && !IsCancelRequested()) {
      const PendingDir next = pending_.back();
      pending_.pop_back();
      const uint32_t dirCluster = next.node->firstCluster;
      if (next.how == DirRead::Chain)
        LoadChain(dirCluster);
      else
        LoadContiguous(dirCluster, next.node->size);
      Parse(*next.node, dirCluster);
    }
  }

 private:
  // Loads the clusters of the FAT chain from `cluster` into buffer_, at most
  // the largest directory exFAT allows. Consecutive clusters are read together.
  void LoadChain(uint32_t cluster) {
    const uint64_t maxClusters = exfat::kMaxDirectoryBytes / geometry_.clusterSize;
    ClusterChain chain = WalkExfatChain(context_, h_, cluster, context_.visited, maxClusters);
    // Clusters past the device end cannot be read: the first of them is
    // still read (so the failure is logged), the rest would only be zeros.
    const auto pastEnd = std::find_if(chain.begin(), chain.end(), [&](uint64_t at) { return at >= DeviceEnd(); });
    if (pastEnd != chain.end()) chain.erase(pastEnd + 1, chain.end());
    buffer_.assign(chain.size() * geometry_.clusterSize, 0);
    size_t i = 0;
    while (i < chain.size()) {
      size_t j = i + 1;
      while (j < chain.size() && chain[j] == chain[j - 1] + geometry_.clusterSize) ++j;
      exfat::ReadSpan(context_, h_, buffer_.data() + i * geometry_.clusterSize, (j - i) * geometry_.clusterSize,
                      chain[i]);
      i = j;
    }
  }

  // Loads a contiguous directory of `length` bytes from `cluster`, cut at the
  // partition end and at the largest directory exFAT allows. A directory
  // whose start was read before stays empty.
  void LoadContiguous(uint32_t cluster, uint64_t length) {
    buffer_.clear();
    uint64_t offset = 0;
    if (!geometry_.ClusterOffset(cluster, &offset)) return;
    if (!context_.visited.insert(offset).second) return;
    length = std::min({length, exfat::kMaxDirectoryBytes, geometry_.partitionEnd - offset});
    // What lies past the device end cannot be read: a directory reaching
    // past it is read up to one cluster beyond it (so the failure is still
    // logged), not as up to 256 MiB of zeros to clear and walk.
    if (offset + length > DeviceEnd())
      length = std::min(length, (DeviceEnd() > offset ? DeviceEnd() - offset : 0) + geometry_.clusterSize);
    buffer_.assign(length, 0);
    exfat::ReadSpan(context_, h_, buffer_.data(), length, offset);
  }

  // The end of what the device holds (no end when its size is unknown).
  uint64_t DeviceEnd() const {
    const uint64_t size = context_.device != nullptr ? context_.device->sizeBytes : 0;
    return size > 0 ? size : UINT64_MAX;
  }

  // Turns the entry sets of buffer_ into children of `directory`.
  void Parse(ClusterNode& directory, uint32_t dirCluster) {
    const ByteView dir(buffer_.data(), buffer_.size());
    std::vector<PendingDir> found;
    EntrySet set;
    size_t pos = 0;
    while (pos < dir.size() && !IsCancelRequested()) {
      if (!exfat::ParseEntrySet(dir, pos, &set)) {
        pos += exfat::kEntryBytes;
        continue;
      }
      pos += set.entryCount * exfat::kEntryBytes;
      AddNode(directory, dirCluster, set, &found);
    }
    // Last pushed is read first, so directories are read in entry order,
    // each with its whole subtree before the next.
    for (auto it = found.rbegin(); it != found.rend(); ++it) pending_.push_back(*it);
  }

  void AddNode(ClusterNode& directory, uint32_t dirCluster, const EntrySet& set, std::vector<PendingDir>* found) {
    ClusterNode node;
    const bool isDir = set.IsDirectory();
    node.flags = static_cast<uint8_t>(
        (isDir ? (set.deleted ? DeletedDirectory : Directory) : (set.deleted ? DeletedFile : File)) |
        ((set.streamFlags & 0x03) << 6));
    node.parentCluster = dirCluster;
    node.firstCluster = set.firstCluster;
    node.createTime = static_cast<uint16_t>(set.createStamp);
    node.createDate = static_cast<uint16_t>(set.createStamp >> 16);
    node.modifyTime = static_cast<uint16_t>(set.modifyStamp);
    node.modifyDate = static_cast<uint16_t>(set.modifyStamp >> 16);
    node.accessTime = static_cast<uint16_t>(set.accessStamp);
    node.accessDate = static_cast<uint16_t>(set.accessStamp >> 16);
    node.createZone = set.createZone;
    node.modifyZone = set.modifyZone;
    node.accessZone = set.accessZone;
    node.size = set.dataLength;
    node.name = set.name;

    if (isDir)
      ++context_.directoriesFound;
    else
      ++context_.filesFound;
    SendProgressPos(context_.progressWindow, context_.filesFound + context_.directoriesFound);

    if (isDir && set.firstCluster < kFirstDirectoryCluster) return;
    ClusterNode& stored = context_.clusterTree.Insert(node.firstCluster, std::move(node));
    AppendChild(directory, stored);
    if (!isDir) return;
    const DirRead how = set.streamFlags == kFlagsContiguous ? DirRead::Contiguous
                        : set.streamFlags == kFlagsFatChain ? DirRead::Chain
                                                            : DirRead::None;
    if (how != DirRead::None) found->push_back({&stored, how});
  }

  MountContext& context_;
  DeviceHandle& h_;
  const Geometry geometry_;
  std::vector<uint8_t> buffer_;  // one directory at a time
  std::vector<PendingDir> pending_;
};

}  // namespace

void ReadExfatDirectory(MountContext& context, DeviceHandle& h, ClusterNode& directory, uint32_t cluster) {
  DirectoryWalker(context, h).Run(directory, cluster);
}

}  // namespace tessaly

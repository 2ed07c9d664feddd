// Mounting FAT32 and FAT16 partitions: the root walk for partitions from a
// table or a quick scan, the found-directory walk for partitions rebuilt by
// a deep scan.
#include <string>

#include "engine/fs/fat_internal.h"

namespace tessaly {

namespace {

// The FAT16 root region is at most 65535 entries of 32 bytes.
constexpr uint64_t kFat16RootLimit = 65535 * 32;

class FatMount {
 public:
  FatMount(MountContext& context, bool fat16) : context_(context), fat16_(fat16) {}

  MountStatus Run() {
    context_.Reset();
    if (context_.device == nullptr || context_.partition == nullptr) {
      LogOpenFailure(context_.logWindow, "error", DeviceLogName(context_.device), LogError);
      return MountStatus::DeviceNotOpened;
    }
    h_.device = context_.device;
    if (!OpenDevice(h_)) {
      LogOpenFailure(context_.logWindow, "error", DeviceLogName(context_.device), LogError);
      return MountStatus::DeviceNotOpened;
    }
    const PartitionInfo& p = *context_.partition;
    context_.fatEntryCount = FatEntryCountOf(p);

    MountStatus status = MountStatus::Done;
    if (p.clusterSize == 0 || p.clusterSize > kFatDirectoryLimit) {
      // Without a usable cluster size no cluster can be addressed.
      Log(context_.logWindow, "warning",
          p.fsName + ": cluster size " + std::to_string(p.clusterSize) + " is not usable, no directory was read",
          LogWarning);
      FinishClusterTree(context_, RootKey(), nullptr);
    } else if (p.origin == OriginBootSector || p.origin == OriginNoBootSector || p.origin == OriginFatDirs) {
      FoundDirectoryWalk();
    } else {
      status = RootWalk();
    }
    ReleaseFatCache(context_);
    context_.visited.clear();
    CloseDevice(h_);
    if (status == MountStatus::Done && IsCancelRequested()) status = MountStatus::Cancelled;
    return status;
  }

 private:
  uint32_t RootKey() const {
    if (fat16_) return 2;
    return context_.partition->rootLocation < 2 ? 2 : context_.partition->rootLocation;
  }

  static ClusterNode RootNode(uint32_t cluster) {
    ClusterNode root;
    root.flags = Directory;
    root.name = u"Root";
    root.parentCluster = cluster;
    root.firstCluster = cluster;
    return root;
  }

  // Absolute offset of the FAT16 root region, which ends where cluster 2
  // begins; false when the partition values do not give one.
  bool Fat16RootRegion(uint64_t* offset, uint32_t* size) const {
    const PartitionInfo& p = *context_.partition;
    const uint64_t cluster2 = FatClusterOffset(p, 2);
    const uint64_t length = p.rootLocation < kFat16RootLimit ? p.rootLocation : kFat16RootLimit;
    if (cluster2 == UINT64_MAX || length == 0 || length > cluster2) return false;
    *offset = cluster2 - length;
    *size = static_cast<uint32_t>(length);
    return true;
  }

  // Reads and parses the FAT16 root region and inserts it under key 2.
  ClusterNode* ReadFat16Root() {
    ClusterNode root = RootNode(2);
    uint64_t offset = 0;
    uint32_t size = 0;
    if (Fat16RootRegion(&offset, &size)) {
      std::vector<uint8_t> buffer(size);
      fat::ReadLogged(context_, h_, buffer.data(), size, offset);
      ParseDirectory(context_, h_, root, buffer.data(), buffer.size(), 2);
    }
    return &context_.clusterTree.Insert(2, std::move(root));
  }

  MountStatus RootWalk() {
    SendProgressRange(context_.progressWindow, context_.fatEntryCount);
    ClusterNode* root = nullptr;
    if (fat16_) {
      root = ReadFat16Root();
    } else {
      const uint32_t rootCluster = context_.partition->rootLocation;
      ClusterNode node = RootNode(rootCluster);
      const uint64_t limit = kFatDirectoryLimit / context_.partition->clusterSize;
      ClusterChain chain = WalkChain(context_, h_, rootCluster, context_.visited, limit + 1);
      if (chain.size() > limit) return MountStatus::NoTree;  // a root over 2 MiB gives no tree
      std::vector<uint8_t> buffer = fat::ReadChain(context_, h_, chain);
      ParseDirectory(context_, h_, node, buffer.data(), buffer.size(), rootCluster);
      root = &context_.clusterTree.Insert(rootCluster, std::move(node));
    }
    ReleaseFatCache(context_);
    FinishClusterTree(context_, RootKey(), root);
    return MountStatus::Done;
  }

  // The directory clusters a deep scan found inside this partition.
  void CollectFoundDirectories() {
    const PartitionInfo& p = *context_.partition;
    const ScanResult& scan = context_.device->scanResult;
    const uint64_t end = ByteRange{p.startOffset, p.sizeBytes}.end();
    for (const auto& [offset, run] : scan.fatDirRuns) {
      if (offset < p.clusterBase || offset >= end) continue;
      const uint64_t relative = offset - p.clusterBase;
      if (relative % p.clusterSize != 0) continue;
      const uint64_t cluster = relative / p.clusterSize;
      if (cluster < 2 || cluster > UINT32_MAX) continue;
      context_.foundDirClusters[offset] = run;
    }
    for (const auto& [offset, run] : scan.fatDotDirs) {
      if (run.cluster == 0 || offset >= end || offset != FatClusterOffset(p, run.cluster)) continue;
      context_.foundDirClusters[offset] = run;
    }
  }

  void FoundDirectoryWalk() {
    CollectFoundDirectories();
    SendProgressRange(context_.progressWindow, context_.foundDirClusters.size());
    const PartitionInfo& p = *context_.partition;
    ClusterNode* root = nullptr;
    if (fat16_) {
      uint64_t offset = 0;
      uint32_t size = 0;
      if (Fat16RootRegion(&offset, &size) && context_.device->scanResult.fatDirRuns.count(offset) != 0) {
        root = ReadFat16Root();
        context_.visited.insert(offset);
      }
    } else if (p.origin == OriginBootSector && p.rootLocation > 1) {
      // The root directory, when the scan found it, is read first: it becomes
      // "#Root-0" and then the Root.
      auto it = context_.foundDirClusters.find(FatClusterOffset(p, p.rootLocation));
      if (it != context_.foundDirClusters.end()) root = ReadFoundDirectory(it->first, it->second);
    }
    for (const auto& [offset, run] : context_.foundDirClusters) {
      const uint64_t clusters = (uint64_t{run.length} + p.clusterSize - 1) / p.clusterSize;
      for (uint64_t i = 0; i < clusters && !IsCancelRequested(); ++i)
        ReadFoundDirectory(offset + i * p.clusterSize, run);
      if (IsCancelRequested()) break;
    }
    ReleaseFatCache(context_);
    FinishClusterTree(context_, RootKey(), root);
  }

  // Reads one found directory cluster as a directory of its own, unless a
  // directory read earlier in this mount already covered it.
  ClusterNode* ReadFoundDirectory(uint64_t offset, const FatDirRun& run) {
    const PartitionInfo& p = *context_.partition;
    if (context_.visited.count(offset) != 0) return nullptr;
    const uint64_t n64 = run.cluster != 0 ? run.cluster : (offset - p.clusterBase) / p.clusterSize;
    if (n64 > UINT32_MAX) return nullptr;
    const uint32_t n = static_cast<uint32_t>(n64);
    std::vector<uint8_t> buffer;
    if (p.origin == OriginFatDirs) {
      context_.visited.insert(offset);
      buffer.resize(p.clusterSize);
      fat::ReadLogged(context_, h_, buffer.data(), p.clusterSize, offset);
    } else {
      ClusterChain chain = fat::DirectoryChain(context_, h_, n);
      if (chain.empty()) return nullptr;
      buffer = fat::ReadChain(context_, h_, chain);
    }
    ClusterNode node;
    node.flags = Directory;
    node.name = Utf8ToWideAscii("#Root-" + std::to_string(foundCounter_++));
    node.firstCluster = n;
    node.parentCluster = run.parentCluster;
    ParseDirectory(context_, h_, node, buffer.data(), buffer.size(), n);
    return &context_.clusterTree.Insert(n, std::move(node));
  }

  static std::u16string Utf8ToWideAscii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

  MountContext& context_;
  const bool fat16_;
  DeviceHandle h_;
  int foundCounter_ = 0;
};

}  // namespace

// One design serves both: the partition's fsName ("FAT16" or not) decides the
// entry width everywhere (mount, FatEntry, chains), so the two never disagree.
MountStatus MountFat32(MountContext& context) { return FatMount(context, fat::IsFat16(context)).Run(); }
MountStatus MountFat16(MountContext& context) { return FatMount(context, fat::IsFat16(context)).Run(); }

}  // namespace tessaly

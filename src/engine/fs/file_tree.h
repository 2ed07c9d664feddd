// The tree model of mounted partitions: nodes, the tree that owns them, the
// working context of a mount, and where a file's data lies.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/fs/carved_tree.h"
#include "engine/fs/fat_window.h"
#include "engine/task/task_state.h"
#include "engine/device/scan_records.h"

namespace tessaly {

enum NodeKind : uint8_t {
  NodeEmpty = 0,
  DeletedDirectory = 1,
  DeletedFile = 2,
  Directory = 3,
  File = 4,
  OtherRecord = 5,
};

inline uint8_t KindOf(uint8_t flags) { return flags & 0x0F; }
inline bool IsDirectoryKind(uint8_t kind) { return kind == DeletedDirectory || kind == Directory; }

// exFAT stream flags kept in bits 6 and 7 of a cluster node's flags.
constexpr uint8_t kExfatAllocationPossible = 0x40;
constexpr uint8_t kExfatNoFatChain = 0x80;

// Node of the cluster-keyed tree (FAT32, FAT16, exFAT).
// Field order keeps the node free of padding: the 11 short-name bytes sit
// beside `flags` in what would otherwise be alignment gaps.
struct ClusterNode {
  uint8_t flags = 0;
  // FAT only: the raw 8.3 name bytes of an entry listed under its long name,
  // so a path may name it either way; all zero when there is none (no long
  // name, or exFAT). Turned into text only when a path is matched.
  std::array<uint8_t, 11> shortName{};
  uint32_t parentCluster = 0;
  uint32_t firstCluster = 0;
  uint32_t linkMark = 0;  // 2 once placed in a children list
  uint32_t filterMark = 0;
  uint16_t createTime = 0, createDate = 0;
  uint16_t modifyTime = 0, modifyDate = 0;
  uint16_t accessDate = 0;  // FAT last-access date / exFAT access date; 0 when none
  uint16_t accessTime = 0;  // exFAT only
  // exFAT only: the UTC-offset bytes of the three timestamps (bit 7 set: bits
  // 0-6 are quarter hours east of UTC); 0 when none, as on FAT.
  uint8_t createZone = 0, modifyZone = 0, accessZone = 0;
  uint64_t size = 0;        // 64 bits wide so exFAT files of 4 GiB and more keep their size
  std::u16string name;
  std::vector<ClusterNode*> children;

  uint8_t Kind() const { return KindOf(flags); }
  bool IsDirectory() const { return IsDirectoryKind(Kind()); }
};

// Record node flag: the node is a named $DATA stream of its record, listed
// beside the file as "name:stream" (the stream name follows the last ":").
constexpr uint8_t kNamedStreamNode = 0x10;

// Node of the record-keyed tree (NTFS).
struct RecordNode {
  uint8_t flags = 0;
  uint8_t linked = 0;  // 1 once placed in a children list
  uint32_t filterMark = 0;
  uint64_t recordNumber = 0;
  uint64_t recordOffset = 0;  // absolute device offset of the MFT record; 0 for synthetic folders
  uint64_t size = 0;
  uint64_t createTime = 0;  // FILETIME
  uint64_t modifyTime = 0;
  uint64_t accessTime = 0;
  std::u16string name;
  std::vector<RecordNode*> children;

  uint8_t Kind() const { return KindOf(flags); }
  bool IsDirectory() const { return IsDirectoryKind(Kind()); }
  bool IsNamedStream() const { return (flags & kNamedStreamNode) != 0; }
  // The stream's name for a named-stream node; empty for every other node.
  std::u16string StreamName() const {
    const size_t colon = name.rfind(u':');
    return IsNamedStream() && colon != std::u16string::npos ? name.substr(colon + 1) : std::u16string();
  }
};

// An ordered multimap owning its nodes by value: equal keys keep insertion
// order and a stored node never moves, so references stay valid until Clear.
template <typename Key, typename Node>
class FileTree {
 public:
  using Map = std::multimap<Key, Node>;

  Node& Insert(Key key, const Node& node) { return map_.emplace_hint(map_.upper_bound(key), key, node)->second; }
  Node& Insert(Key key, Node&& node) { return map_.emplace_hint(map_.upper_bound(key), key, std::move(node))->second; }
  std::pair<typename Map::iterator, typename Map::iterator> EqualRange(Key key) { return map_.equal_range(key); }
  // The first stored node with that key (in insertion order), or none.
  Node* Find(Key key) {
    auto it = map_.lower_bound(key);
    return it == map_.end() || it->first != key ? nullptr : &it->second;
  }
  void Clear() {
    map_.clear();
    root_ = nullptr;
    extra_ = nullptr;
  }
  size_t Size() const { return map_.size(); }
  Map& Nodes() { return map_; }
  const Map& Nodes() const { return map_; }

  // The two top folders, set by the finishing pass.
  Node* Root() const { return root_; }
  Node* ExtraFound() const { return extra_; }
  void SetTopFolders(Node* root, Node* extra) {
    root_ = root;
    extra_ = extra;
  }

 private:
  Map map_;
  Node* root_ = nullptr;
  Node* extra_ = nullptr;
};

using ClusterTree = FileTree<uint32_t, ClusterNode>;
using RecordTree = FileTree<uint64_t, RecordNode>;

// Appends `child` to `dir`'s children and marks the child as linked.
inline void AppendChild(ClusterNode& dir, ClusterNode& child) {
  dir.children.push_back(&child);
  child.linkMark = 2;
}
inline void AppendChild(RecordNode& dir, RecordNode& child) {
  dir.children.push_back(&child);
  child.linked = 1;
}

// One contiguous run of an NTFS file's data, in clusters from the partition
// start; start 0 marks a sparse run.
struct Extent {
  uint64_t start = 0;
  uint64_t length = 0;
};

// The data of a FAT-family entry: one absolute byte offset per cluster.
using ClusterChain = std::vector<uint64_t>;

// A stretch of consecutive MFT records, keyed by its absolute offset.
struct MftExtent {
  uint32_t firstRecord = 0;
  uint32_t recordSize = 0;
  uint64_t length = 0;
};

struct ExtGeometry;

// Why a mount produced no tree; the front ends explain it.
enum class MountStatus { Done, Cancelled, DeviceNotOpened, NoTree };

// The engine's working context for mounting, saving, reading file data and
// extracting free space. Starts with the TaskContext fields.
struct MountContext : TaskContext {
  // FAT cache: a window of up to 2 MiB on the allocation table.
  FatWindow fatCache;
  uint64_t fatCacheStart = 0;
  bool fatCacheValid = false;

  std::map<uint64_t, MftExtent> mftExtents;
  std::map<uint64_t, FatDirRun> foundDirClusters;
  RecordTree recordTree;
  ClusterTree clusterTree;
  CarvedTree carvedTree;  // a mounted "FILETYPE" partition
  std::set<uint64_t> visited;
  uint32_t fatEntryCount = 0;
  uint64_t filesFound = 0;
  uint64_t directoriesFound = 0;
  uint64_t bytesInFiles = 0;
  // The ext super block and group descriptors of the partition starting at
  // extGeometryStart, read once for the files an operation reads.
  std::shared_ptr<const ExtGeometry> extGeometry;
  uint64_t extGeometryStart = 0;

  // Empties everything a mount builds; keeps the TaskContext fields.
  void Reset() {
    fatCache.Release();
    fatCacheStart = 0;
    fatCacheValid = false;
    mftExtents.clear();
    foundDirClusters.clear();
    recordTree.Clear();
    clusterTree.Clear();
    carvedTree.Clear();
    visited.clear();
    fatEntryCount = 0;
    filesFound = 0;
    directoriesFound = 0;
    bytesInFiles = 0;
    extGeometry.reset();
  }
};

// Finishing passes: generated names, top folders "Root" and
// "Extra Found Files", orphans under generated folders, no cycles.
void FinishClusterTree(MountContext& context, uint32_t rootKey, ClusterNode* root);
void FinishRecordTree(MountContext& context, RecordNode* root);

// True when `candidate` is `node` or lies inside `node`'s subtree. Iterative,
// so a deep or damaged tree cannot exhaust the stack.
bool IsInSubtree(const ClusterNode& node, const ClusterNode& candidate);
bool IsInSubtree(const RecordNode& node, const RecordNode& candidate);

}  // namespace tessaly

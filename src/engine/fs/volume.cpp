/*
 * Mounts a partition and offers one set of listing, filtering and id operations over whichever of
 * three tree forms results. `volume.form` selects the tree in every switch; while it is None,
 * listings are empty and filtering marks nothing. Visibility is a comparison between a node's mark
 * and the filter's generation, so nothing is removed from the tree to hide it. Ids come from an
 * index built on first use under `idMutex`. It refers to nodes inside the tree, so mounting and
 * unmounting discard it before they touch the context.
 */
#include "engine/fs/volume.h"

#include <algorithm>

namespace tessaly {

namespace {

template <typename Key, typename Node>
void AddTops(const FileTree<Key, Node>& tree, std::vector<NodeRef>& out) {
  for (const Node* top : {tree.Root(), tree.ExtraFound()})
    if (top != nullptr) out.emplace_back(top);
}

const void* AddressOf(NodeRef node) {
  if (const ClusterNode* c = node.Cluster()) return c;
  if (const RecordNode* r = node.Record()) return r;
  return node.Carved();
}

// Ordinal of every node in its tree's key order (the carved tree: in the
// order its nodes were made).
std::unique_ptr<MountedVolume::IdIndex> BuildIds(const MountedVolume& volume) {
  auto index = std::make_unique<MountedVolume::IdIndex>();
  auto add = [&](NodeRef node) { index->nodes.push_back(node); };
  const MountContext& c = volume.context;
  switch (volume.form) {
    case TreeForm::Cluster:
      index->nodes.reserve(c.clusterTree.Size());
      for (const auto& entry : c.clusterTree.Nodes()) add(NodeRef(&entry.second));
      break;
    case TreeForm::Record:
      index->nodes.reserve(c.recordTree.Size());
      for (const auto& entry : c.recordTree.Nodes()) add(NodeRef(&entry.second));
      break;
    case TreeForm::Carved:
      for (const CarvedNode& node : c.carvedTree.nodes) add(NodeRef(&node));
      break;
    default:
      break;
  }
  index->byAddress.reserve(index->nodes.size());
  // Pairs sort by address first, which lets NodeId use a binary search, while `nodes` stays in id
  // order for direct indexing by NodeById.
  for (size_t i = 0; i < index->nodes.size(); ++i) index->byAddress.emplace_back(AddressOf(index->nodes[i]), i);
  std::sort(index->byAddress.begin(), index->byAddress.end());
  return index;
}

// The lock covers building the index, not the caller's use of the returned reference, so a mount
// or unmount must not overlap a lookup.
MountedVolume::IdIndex& Ids(MountedVolume& volume) {
  std::lock_guard<std::mutex> lock(volume.idMutex);
  if (!volume.idIndex) volume.idIndex = BuildIds(volume);
  return *volume.idIndex;
}

void DropIds(MountedVolume& volume) {
  std::lock_guard<std::mutex> lock(volume.idMutex);
  volume.idIndex.reset();
}

}  // namespace

MountStatus MountVolume(MountedVolume& volume, std::string* reason) {
  DropIds(volume);
  const PartitionInfo* partition = volume.context.partition;
  volume.form = TreeForm::None;
  volume.filter.generation = 0;  // a fresh tree carries mark 0 everywhere
  if (partition != nullptr) volume.filter.settingsByte = InitialSettingsByte(*partition);
  const MountStatus status = MountPartition(volume.context, reason);
  // A cancelled mount also gets its form, so whatever tree it holds can be listed. After any other
  // unsuccessful status the form stays None and the volume behaves as empty.
  if ((status == MountStatus::Done || status == MountStatus::Cancelled) && partition != nullptr)
    volume.form = TreeFormOf(*partition);
  return status;
}

void UnmountVolume(MountedVolume& volume) {
  DropIds(volume);
  volume.context.Reset();
  volume.form = TreeForm::None;
  volume.filter.generation = 0;
}

std::vector<NodeRef> TopFolders(const MountedVolume& volume) {
  std::vector<NodeRef> tops;
  switch (volume.form) {
    case TreeForm::Cluster: AddTops(volume.context.clusterTree, tops); break;
    case TreeForm::Record: AddTops(volume.context.recordTree, tops); break;
    case TreeForm::Carved:
      if (volume.context.carvedTree.root != nullptr) tops.emplace_back(volume.context.carvedTree.root);
      break;
    default: break;
  }
  return tops;
}

bool IsTopFolder(const MountedVolume& volume, NodeRef node) {
  for (NodeRef top : TopFolders(volume))
    if (top == node) return true;
  return false;
}

uint32_t Generation(const MountedVolume& volume) { return static_cast<uint32_t>(volume.filter.generation); }

// After a mount both sides are 0, so every node is shown. With generation 3, a node marked 3 is
// shown and one still marked 2 is hidden. A null reference is rejected before its mark is read.
bool IsShown(const MountedVolume& volume, NodeRef node) { return node && node.FilterMark() == Generation(volume); }

std::vector<NodeRef> ShownChildren(const MountedVolume& volume, NodeRef folder) {
  std::vector<NodeRef> shown;
  const size_t count = folder.ChildCount();
  shown.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const NodeRef child = folder.Child(i);
    if (IsShown(volume, child)) shown.push_back(child);
  }
  return shown;
}

void ApplyFilter(MountedVolume& volume, const FilterSettings& settings) {
  volume.filter = settings;
  if (settings.generation == 0) return;
  switch (volume.form) {
    case TreeForm::Cluster: MarkClusterTree(volume.context.clusterTree, settings); break;
    case TreeForm::Record: MarkRecordTree(volume.context.recordTree, settings); break;
    case TreeForm::Carved: MarkCarvedTree(volume.context.carvedTree, settings); break;
    default: break;
  }
}

uint64_t NodeId(MountedVolume& volume, NodeRef node) {
  const MountedVolume::IdIndex& index = Ids(volume);
  const void* address = AddressOf(node);
  // Id 0 is the smallest possible second member, so the search lands on the first pair holding
  // this address, or on the next higher address when there is none.
  auto it = std::lower_bound(index.byAddress.begin(), index.byAddress.end(),
                             std::make_pair(address, uint64_t{0}));
  // The same address in another form of tree is not this node.
  if (it == index.byAddress.end() || it->first != address || index.nodes[it->second] != node) return UINT64_MAX;
  return it->second;
}

NodeRef NodeById(MountedVolume& volume, uint64_t id) {
  const MountedVolume::IdIndex& index = Ids(volume);
  // The UINT64_MAX that NodeId returns for an unknown node fails this bound too, so passing it
  // back gives a null reference.
  return id < index.nodes.size() ? index.nodes[id] : NodeRef();
}

}  // namespace tessaly

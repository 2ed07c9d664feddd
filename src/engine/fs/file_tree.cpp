// The finishing passes of the two tree forms: top folders, generated names,
// orphans under generated folders, and no link that would close a cycle.
#include "engine/fs/file_tree.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tessaly {

namespace {

std::u16string Numbered(const char* prefix, uint64_t number, const char* suffix = "") {
  std::string text = prefix + std::to_string(number) + suffix;
  return std::u16string(text.begin(), text.end());  // ASCII only
}

template <typename Node>
bool SubtreeContains(const Node& node, const Node& candidate) {
  if (&node == &candidate) return true;
  // Iterative walk with a seen set: a damaged tree may be deep or share nodes.
  std::vector<const Node*> pending{&node};
  std::unordered_set<const Node*> seen{&node};
  while (!pending.empty()) {
    const Node* current = pending.back();
    pending.pop_back();
    for (const Node* child : current->children) {
      if (child == &candidate) return true;
      if (child->IsDirectory() && !child->children.empty() && seen.insert(child).second)
        pending.push_back(child);
    }
  }
  return false;
}

// Tracks which tree each directory belongs to while a finishing pass adds
// links. Every node that is not yet linked is the top of its own tree, so
// "parent lies inside the child's subtree" is "the top above parent is the
// child". Only directories can be ancestors, so only they are tracked; path
// compression keeps deep chains cheap.
template <typename Node>
class Forest {
 public:
  template <typename Map>
  void Build(const Map& nodes) {
    for (const auto& [key, node] : nodes)
      for (const Node* child : node.children)
        if (child->IsDirectory()) up_[child] = &node;
  }

  // True when linking `child` under `parent` would make a node its own ancestor.
  bool WouldCycle(const Node& parent, const Node& child) {
    if (&parent == &child) return true;
    if (!child.IsDirectory() || child.children.empty()) return false;
    return Top(&parent) == &child;
  }

  void Link(const Node& parent, const Node& child) {
    if (child.IsDirectory()) up_[&child] = &parent;
  }

 private:
  const Node* Top(const Node* node) {
    const Node* top = node;
    for (auto it = up_.find(top); it != up_.end(); it = up_.find(top)) top = it->second;
    while (node != top) {  // compress the path walked
      auto it = up_.find(node);
      const Node* next = it->second;
      it->second = top;
      node = next;
    }
    return top;
  }

  std::unordered_map<const Node*, const Node*> up_;
};

}  // namespace

bool IsInSubtree(const ClusterNode& node, const ClusterNode& candidate) { return SubtreeContains(node, candidate); }
bool IsInSubtree(const RecordNode& node, const RecordNode& candidate) { return SubtreeContains(node, candidate); }

void FinishClusterTree(MountContext& context, uint32_t rootKey, ClusterNode* root) {
  ClusterTree& tree = context.clusterTree;
  if (root == nullptr) {
    ClusterNode made;
    made.flags = Directory;
    made.parentCluster = rootKey;
    made.firstCluster = rootKey;
    root = &tree.Insert(rootKey, std::move(made));
  }
  root->name = u"Root";

  ClusterNode extra;
  extra.flags = Directory;
  extra.name = u"Extra Found Files";

  Forest<ClusterNode> forest;
  forest.Build(tree.Nodes());

  // Folders made for missing parents are not parents themselves: every
  // orphan of one missing cluster gets a folder of its own.
  std::unordered_set<const ClusterNode*> generated;
  uint64_t counter = 0;
  for (auto it = tree.Nodes().begin(); it != tree.Nodes().end(); ++it) {
    ClusterNode& node = it->second;
    if (node.name.empty())
      node.name = node.IsDirectory() ? Numbered("ChildDir", counter++) : Numbered("file", counter++, ".ts");
    if (node.linkMark == 2 || &node == root) continue;
    node.linkMark = 2;
    ClusterNode* parent = tree.Find(node.parentCluster);
    if (generated.count(parent) != 0) parent = nullptr;  // real nodes precede generated ones under a key
    if (parent != nullptr && parent->IsDirectory() && !forest.WouldCycle(*parent, node)) {
      AppendChild(*parent, node);
      forest.Link(*parent, node);
    } else if (parent == nullptr && node.parentCluster != 0) {
      // One generated folder per orphan, named after the missing parent.
      ClusterNode folder;
      folder.flags = Directory;
      folder.firstCluster = node.parentCluster;
      folder.name = Numbered("ChildDir", node.parentCluster);
      folder.linkMark = 2;
      ClusterNode& stored = tree.Insert(node.parentCluster, std::move(folder));
      generated.insert(&stored);
      AppendChild(stored, node);
      forest.Link(stored, node);
      extra.children.push_back(&stored);
    } else {
      AppendChild(extra, node);
    }
  }

  ClusterNode& storedExtra = tree.Insert(0, std::move(extra));
  tree.SetTopFolders(root, &storedExtra);
}

void FinishRecordTree(MountContext& context, RecordNode* root) {
  RecordTree& tree = context.recordTree;
  if (root == nullptr) {
    RecordNode made;
    made.flags = Directory;
    made.recordNumber = 5;
    made.linked = 1;
    root = &tree.Insert(0, std::move(made));
  }
  root->name = u"Root";

  Forest<RecordNode> forest;
  forest.Build(tree.Nodes());

  // Linking pass: every directory takes the unlinked entries that name it.
  for (auto& [key, dir] : tree.Nodes()) {
    if (!dir.IsDirectory()) continue;
    auto [begin, end] = tree.EqualRange(dir.recordNumber);
    for (auto it = begin; it != end; ++it) {
      RecordNode& entry = it->second;
      if (entry.linked != 0 || forest.WouldCycle(dir, entry)) continue;
      AppendChild(dir, entry);
      forest.Link(dir, entry);
    }
  }

  RecordNode extra;
  extra.flags = Directory;
  extra.recordNumber = 4;
  extra.linked = 1;
  extra.name = u"Extra Found Files";

  // Orphan pass: one "$Fold" folder per missing parent holds all its orphans.
  for (auto it = tree.Nodes().begin(); it != tree.Nodes().end(); ++it) {
    if (it->second.linked != 0) continue;
    const uint64_t missing = it->first;
    RecordNode folder;
    folder.flags = Directory;
    folder.recordNumber = missing;
    folder.linked = 1;
    folder.name = Numbered("$Fold", missing);
    RecordNode& stored = tree.Insert(4, std::move(folder));
    auto [begin, end] = tree.EqualRange(missing);
    for (auto orphan = begin; orphan != end; ++orphan)
      if (orphan->second.linked == 0) AppendChild(stored, orphan->second);
    extra.children.push_back(&stored);
  }

  RecordNode& storedExtra = tree.Insert(0, std::move(extra));
  tree.SetTopFolders(root, &storedExtra);
}

}  // namespace tessaly

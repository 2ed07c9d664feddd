// PATHs inside a mounted tree and stable node ids. A PATH is the names from a
// top folder ("Root" or "Extra Found Files") down to the entry, joined by "/";
// inside a name "%" is written "%25" and "/" is written "%2F". A PATH may name
// several entries (a live and a deleted file of one name). The id of a node is
// its ordinal in the tree's key order, which is the same in every run on the
// same device, partition and options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/fs/file_tree.h"
#include "engine/text/text_convert.h"

namespace tessaly::cli {

// One name of a PATH: UTF-8 with "%" and "/" escaped.
std::string EscapePathName(std::u16string_view name);
// `parent` + "/" + the escaped name; just the escaped name when parent is empty.
std::string ChildPath(const std::string& parent, std::u16string_view name);
// The names of a PATH, unescaped. Empty components (a leading, doubled or
// trailing "/") are dropped. A "%" not followed by "25" or "2F" (either case)
// stays as it is.
std::vector<std::u16string> SplitPath(std::string_view path);

// A node together with the PATH that reaches it.
template <typename Node>
struct PathEntry {
  Node* node = nullptr;
  std::string path;
};

// The two top folders, "Root" then "Extra Found Files" (those that exist).
template <typename Key, typename Node>
std::vector<PathEntry<Node>> TopFolders(const FileTree<Key, Node>& tree) {
  std::vector<PathEntry<Node>> out;
  for (Node* top : {tree.Root(), tree.ExtraFound()})
    if (top != nullptr) out.push_back({top, EscapePathName(top->name)});
  return out;
}

// Every node the PATH names, in tree order; empty when none.
template <typename Key, typename Node>
std::vector<PathEntry<Node>> FindPath(const FileTree<Key, Node>& tree, std::string_view path) {
  const std::vector<std::u16string> names = SplitPath(path);
  std::vector<PathEntry<Node>> current;
  if (names.empty()) return current;
  for (PathEntry<Node>& top : TopFolders(tree))
    if (top.node->name == names.front()) current.push_back(std::move(top));
  for (size_t i = 1; i < names.size() && !current.empty(); ++i) {
    std::vector<PathEntry<Node>> next;
    // A folder reached twice (only in a damaged tree) is searched once.
    std::unordered_set<const Node*> searched;
    for (const PathEntry<Node>& entry : current) {
      if (!searched.insert(entry.node).second) continue;
      for (Node* child : entry.node->children)
        if (child != nullptr && child->name == names[i]) next.push_back({child, ChildPath(entry.path, child->name)});
    }
    current = std::move(next);
  }
  return current;
}

// Ids of the nodes of one finished tree: each node's ordinal in key order.
template <typename Key, typename Node>
class NodeIds {
 public:
  explicit NodeIds(const FileTree<Key, Node>& tree) {
    ids_.reserve(tree.Size());
    uint64_t ordinal = 0;
    for (const auto& [key, node] : tree.Nodes()) ids_.emplace(&node, ordinal++);
  }
  // The node's id; UINT64_MAX for a node that is not in the tree.
  uint64_t IdOf(const Node* node) const {
    auto it = ids_.find(node);
    return it == ids_.end() ? UINT64_MAX : it->second;
  }

 private:
  std::unordered_map<const Node*, uint64_t> ids_;
};

// The node with that id, or none.
template <typename Key, typename Node>
Node* FindById(FileTree<Key, Node>& tree, uint64_t id) {
  if (id >= tree.Size()) return nullptr;
  auto it = tree.Nodes().begin();
  std::advance(it, static_cast<std::ptrdiff_t>(id));
  return &it->second;
}

// The PATH of a node, found by a walk down from the top folders (iterative;
// each folder once); empty when the node hangs in no top folder.
template <typename Key, typename Node>
std::string PathOf(const FileTree<Key, Node>& tree, const Node* target) {
  std::vector<PathEntry<Node>> stack = TopFolders(tree);
  std::unordered_set<const Node*> seen;
  while (!stack.empty()) {
    PathEntry<Node> entry = std::move(stack.back());
    stack.pop_back();
    if (entry.node == target) return entry.path;
    if (!seen.insert(entry.node).second) continue;
    for (Node* child : entry.node->children)
      if (child != nullptr) stack.push_back({child, ChildPath(entry.path, child->name)});
  }
  return {};
}

}  // namespace tessaly::cli

/*
 * Counts folders, files and bytes in one depth-first walk that serves three node types: the
 * overloads of IsFolderNode and IsFileNode hide how each type stores its kind. Nodes waiting to be
 * visited sit on an explicit stack, so a deep tree cannot exhaust the call stack. TotalBytes makes
 * the same full walk as CountNodes and keeps just the byte sum.
 */
#include "engine/output/count_nodes.h"

#include <set>

namespace tessaly {

namespace {

bool IsFolderNode(const ClusterNode& n) { return n.IsDirectory(); }
bool IsFolderNode(const RecordNode& n) { return n.IsDirectory(); }
bool IsFolderNode(const CarvedNode& n) { return n.kind == CarvedFolder; }

bool IsFileNode(const ClusterNode& n) { return n.Kind() == File || n.Kind() == DeletedFile; }
bool IsFileNode(const RecordNode& n) { return n.Kind() == File || n.Kind() == DeletedFile || n.Kind() == OtherRecord; }
bool IsFileNode(const CarvedNode& n) { return n.kind == CarvedFile || n.kind == 5; }

template <typename Node>
NodeCount Count(const std::vector<const Node*>& chosen, uint32_t generation) {
  NodeCount count;
  std::vector<const Node*> stack;
  std::set<const Node*> seen;
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
    if (*it != nullptr) stack.push_back(*it);
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    // Children are pushed only after this test, so a node with another mark hides its whole
    // subtree, even descendants whose own mark matches.
    if (node->filterMark != generation) continue;
    if (IsFolderNode(*node)) {
      // Recording the folder before its children are pushed ends the walk on a cyclic tree, and
      // keeps a folder chosen along with its parent from adding its contents twice.
      if (!seen.insert(node).second) continue;
      ++count.folders;
      for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
        if (*it != nullptr) stack.push_back(*it);
    } else if (IsFileNode(*node)) {
      ++count.files;
      count.bytes += node->size;
    }
  }
  return count;
}

}  // namespace

NodeCount CountNodes(const std::vector<const ClusterNode*>& chosen, uint32_t g) { return Count(chosen, g); }
NodeCount CountNodes(const std::vector<const RecordNode*>& chosen, uint32_t g) { return Count(chosen, g); }
NodeCount CountNodes(const std::vector<const CarvedNode*>& chosen, uint32_t g) { return Count(chosen, g); }
uint64_t TotalBytes(const std::vector<const ClusterNode*>& chosen, uint32_t g) { return Count(chosen, g).bytes; }
uint64_t TotalBytes(const std::vector<const RecordNode*>& chosen, uint32_t g) { return Count(chosen, g).bytes; }
uint64_t TotalBytes(const std::vector<const CarvedNode*>& chosen, uint32_t g) { return Count(chosen, g).bytes; }

}  // namespace tessaly

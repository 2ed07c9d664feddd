// CheckSet: the checks of a partition tab, one set that the directory tree
// and the file list both show and change, and that the checked-entry
// commands save or count.
//
// A check is kept as a decision on a node, standing for everything below it
// unless a decision further down says otherwise. Only decisions that differ
// from what the node inherits from above are kept, so a folder with any
// decision below it is partly checked. After each change a folder whose shown
// children (its folders and its own files) all agree takes their state
// itself, so checking every child of a folder checks the folder, and
// checking two of its subfolders leaves it partly checked.
//
// A node is named with its chain: the folders from a top folder down to its
// parent. The set holds few decisions (one per click), so its answers walk
// them; a folder's children are listed only when a change may settle it.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/fs/volume.h"

namespace tessaly::ui {

using NodeChain = std::vector<NodeRef>;

class CheckSet {
 public:
  // The volume whose shown nodes the set walks; null while nothing is mounted.
  void Attach(const MountedVolume* volume);
  bool Attached() const { return volume_ != nullptr; }
  // Forgets every check (the tree shown is refilled or remounted).
  void Clear();
  bool Empty() const { return decisions_.empty(); }
  // Changes with every Clear, so work that began before it can tell.
  uint64_t Epoch() const { return epoch_; }

  // 0 unchecked, 1 checked (with everything below), 2 partly checked.
  int StateOf(const NodeChain& chain, NodeRef node) const;
  // The state of everything: every top folder agreeing, or 2.
  int StateOfAll() const;

  void Set(const NodeChain& chain, NodeRef node, bool checked);
  void SetAll(bool checked);

  struct Entry {
    NodeRef node;
    NodeChain chain;
  };
  // What the checks choose, in tree order: a checked node whole, a partly
  // checked folder looked into.
  std::vector<Entry> Chosen() const;

 private:
  struct Decision {
    bool checked = false;
    NodeChain chain;
  };
  bool Inherited(const NodeChain& chain) const;
  void Erase(NodeRef node);
  void Decide(const NodeChain& chain, NodeRef node, bool checked);
  // Walks up from the node's parent: a folder whose children agree takes their state.
  void Settle(const NodeChain& chain);

  const MountedVolume* volume_ = nullptr;
  std::unordered_map<NodeRef, Decision, NodeRefHash> decisions_;
  std::unordered_map<NodeRef, int, NodeRefHash> below_;  // decisions beneath each folder
  uint64_t epoch_ = 0;
};

}  // namespace tessaly::ui

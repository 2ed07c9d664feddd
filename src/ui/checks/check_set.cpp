/*
 * Keeps check marks as a sparse map of decisions, with a count of the decisions beneath each
 * folder. A change first replaces the decisions under the node, then climbs the chain to merge
 * folders whose children agree. Queries combine the counts with the nearest decision above. Both
 * maps must change together, or folders would show a wrong partly checked state.
 */
#include "ui/checks/check_set.h"

#include <algorithm>

namespace tessaly::ui {

void CheckSet::Attach(const MountedVolume* volume) {
  volume_ = volume;
  Clear();
}

void CheckSet::Clear() {
  decisions_.clear();
  below_.clear();
  ++epoch_;
}

// Searches from the parent upwards, so the nearest decision wins; with none, the node is
// unchecked.
bool CheckSet::Inherited(const NodeChain& chain) const {
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto found = decisions_.find(*it);
    if (found != decisions_.end()) return found->second.checked;
  }
  return false;
}

// The count is tested first: a checked folder with one unchecked file below has its own decision,
// yet must answer 2.
int CheckSet::StateOf(const NodeChain& chain, NodeRef node) const {
  if (!node) return 0;
  if (auto it = below_.find(node); it != below_.end() && it->second > 0) return 2;
  if (auto it = decisions_.find(node); it != decisions_.end()) return it->second.checked ? 1 : 0;
  return Inherited(chain) ? 1 : 0;
}

int CheckSet::StateOfAll() const {
  if (volume_ == nullptr) return 0;
  int state = -1;
  for (NodeRef top : TopFolders(*volume_)) {
    const int s = StateOf({}, top);
    if (state >= 0 && s != state) return 2;
    state = s;
  }
  return std::max(state, 0);
}

// Uses the chain stored with the decision to lower the same counts that Decide raised.
void CheckSet::Erase(NodeRef node) {
  auto it = decisions_.find(node);
  if (it == decisions_.end()) return;
  for (NodeRef folder : it->second.chain)
    if (auto count = below_.find(folder); count != below_.end() && --count->second <= 0) below_.erase(count);
  decisions_.erase(it);
}

void CheckSet::Decide(const NodeChain& chain, NodeRef node, bool checked) {
  // Whatever was decided below the node gives way to this decision.
  std::vector<NodeRef> inside;
  for (const auto& [decided, decision] : decisions_)
    if (std::find(decision.chain.begin(), decision.chain.end(), node) != decision.chain.end()) inside.push_back(decided);
  // Erasing inside the loop above would invalidate its iterator, hence the separate list.
  for (NodeRef decided : inside) Erase(decided);
  Erase(node);
  if (checked == Inherited(chain)) return;  // nothing to keep: it follows its folder
  decisions_[node] = Decision{checked, chain};
  for (NodeRef folder : chain) ++below_[folder];
}

// Needs an attached volume. If the last unchecked child of a folder is checked, the children's
// decisions are replaced by one on the folder, and the climb goes on with its parent.
void CheckSet::Settle(const NodeChain& chain) {
  NodeChain above = chain;
  while (!above.empty()) {
    const NodeRef folder = above.back();
    above.pop_back();
    if (below_.find(folder) == below_.end()) return;  // already of one state
    NodeChain inner = above;
    inner.push_back(folder);
    int agreed = -1;
    for (NodeRef child : ShownChildren(*volume_, folder)) {
      const int s = StateOf(inner, child);
      if (s == 2 || (agreed >= 0 && s != agreed)) return;  // mixed: so is every folder above
      agreed = s;
    }
    // A folder with no shown children has nothing to agree on, so it is left as it is.
    if (agreed < 0) return;
    Decide(above, folder, agreed == 1);
  }
}

void CheckSet::Set(const NodeChain& chain, NodeRef node, bool checked) {
  if (volume_ == nullptr || !node) return;
  Decide(chain, node, checked);
  Settle(chain);
}

// Unchecking everything needs no decisions, since an empty set already means unchecked.
void CheckSet::SetAll(bool checked) {
  Clear();
  if (volume_ == nullptr || !checked) return;
  for (NodeRef top : TopFolders(*volume_)) Decide({}, top, true);
}

std::vector<CheckSet::Entry> CheckSet::Chosen() const {
  std::vector<Entry> chosen;
  if (volume_ == nullptr || decisions_.empty()) return chosen;
  // Depth first in child order; only partly checked folders are entered, and
  // those lie on the chains of the decisions, so the walk stays small.
  struct Level {
    NodeChain chain;
    std::vector<NodeRef> nodes;
    size_t next = 0;
  };
  std::vector<Level> stack;
  stack.push_back(Level{{}, TopFolders(*volume_), 0});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= level.nodes.size()) {
      stack.pop_back();
      continue;
    }
    const NodeRef node = level.nodes[level.next++];
    const int state = StateOf(level.chain, node);
    if (state == 1) {
      chosen.push_back(Entry{node, level.chain});
    } else if (state == 2) {
      // The chain is copied before the push, which may reallocate the stack and leave `level`
      // dangling.
      NodeChain inner = level.chain;
      inner.push_back(node);
      std::vector<NodeRef> children = ShownChildren(*volume_, node);
      stack.push_back(Level{std::move(inner), std::move(children), 0});
    }
  }
  return chosen;
}

}  // namespace tessaly::ui

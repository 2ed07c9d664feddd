// The entries a save or statistics command of a partition tab works on: the
// selected or the checked rows of the directory tree or of the file list,
// each as its node handle and the row it came from.
#pragma once

#include <vector>

#include "engine/fs/node_ref.h"
#include "ui/controls/tree_list_ctrl.h"
#include "ui/checks/check_set.h"

namespace tessaly::ui {

class CDirectoryTreeCtrl;
class CTessalyRightListCtrl;

struct ChosenEntry {
  NodeRef node;
  TreeItem treeRow = nullptr;  // set for the selected row of the directory tree
  int listRow = -1;            // set for the selected row of the file list
  NodeChain chain;             // the folders that lead to it
  uint64_t epoch = 0;          // of the check set when it was chosen
};

// By command id: 32797, 32783 the tree's selected row (for saving a selected
// root row stands for its first child); 32852, 32785 the list's selected row;
// 32799, 32784, 32854, 32786 the checked entries, which the tree and the list
// share (a checked folder whole, a partly checked folder looked into).
std::vector<ChosenEntry> ChooseEntries(int commandId, bool forSaving, const CDirectoryTreeCtrl& tree,
                                       const CTessalyRightListCtrl* list);

// Clears the check of an entry once it is saved, in the tree and the
// list alike; nothing when the checks were reset since it was chosen.
void UncheckEntry(const ChosenEntry& entry, CDirectoryTreeCtrl& tree, CTessalyRightListCtrl* list);

}  // namespace tessaly::ui

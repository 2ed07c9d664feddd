// The entries a save or statistics command of a partition tab works on: the
// selected or the checked rows of the directory tree or of the file list,
// each as its node handle and the row it came from.
#pragma once

#include <vector>

#include "engine/fs/node_ref.h"
#include "ui/controls/tree_list_ctrl.h"

namespace tessaly::ui {

class CDirectoryTreeCtrl;
class CTessalyRightListCtrl;

struct ChosenEntry {
  NodeRef node;
  TreeItem treeRow = nullptr;  // set for an entry of the directory tree
  int listRow = -1;            // set for an entry of the file list
};

// By command id: 32797, 32783 the tree's selected row (for saving a selected
// root row stands for its first child); 32799, 32784 the tree's checked rows
// (a checked row whole, a partly checked row looked into); 32852, 32785 the
// list's selected row; 32854, 32786 the list's checked rows in row order.
std::vector<ChosenEntry> ChooseEntries(int commandId, bool forSaving, const CDirectoryTreeCtrl& tree,
                                       const CTessalyRightListCtrl* list);

// Clears the check of the entry's row once it is saved. The list may show
// another folder by now: only a row of that node is touched.
void UncheckEntry(const ChosenEntry& entry, CDirectoryTreeCtrl& tree, CTessalyRightListCtrl* list);

}  // namespace tessaly::ui

#include "ui/partition/chosen_entries.h"

#include "ui/filelist/right_list_ctrl.h"
#include "ui/commands/command_ids.h"
#include "ui/partition/directory_tree_ctrl.h"

namespace tessaly::ui {

std::vector<ChosenEntry> ChooseEntries(int commandId, bool forSaving, const CDirectoryTreeCtrl& tree,
                                       const CTessalyRightListCtrl* list) {
  std::vector<ChosenEntry> chosen;
  TreeItem root = tree.GetRootItem();
  switch (commandId) {
    case kCmdTreeSaveSelected:
    case kCmdTreeInfoSelected: {
      TreeItem row = tree.GetSelectedItem();
      // Saving with the root row selected stands for its first child.
      if (row != nullptr && row == root && forSaving) row = tree.GetChildItem(root);
      if (const NodeRef node = tree.NodeOfRow(row)) chosen.push_back({node, row, -1});
      break;
    }
    case kCmdTreeSaveChecked:
    case kCmdTreeInfoChecked: {
      // A checked row is taken whole; a partly checked row is looked into.
      std::vector<TreeItem> pending;
      if (TreeItem first = tree.GetChildItem(root)) pending.push_back(first);
      while (!pending.empty()) {
        TreeItem row = pending.back();
        pending.pop_back();
        if (TreeItem next = tree.GetNextSiblingItem(row)) pending.push_back(next);
        if (tree.GetCheck(row) == 1) {
          if (const NodeRef node = tree.NodeOfRow(row)) chosen.push_back({node, row, -1});
        } else if (tree.GetCheck(row) == 2) {
          if (TreeItem child = tree.GetChildItem(row)) pending.push_back(child);
        }
      }
      break;
    }
    case kCmdListSaveSelected:
    case kCmdListInfoSelected:
      if (list != nullptr) {
        const int row = list->SelectedRow();
        if (const NodeRef node = list->Model()->NodeAt(row)) chosen.push_back({node, nullptr, row});
      }
      break;
    case kCmdListSaveChecked:
    case kCmdListInfoChecked:
      if (list != nullptr)
        for (int row : list->Model()->CheckedRows()) chosen.push_back({list->Model()->NodeAt(row), nullptr, row});
      break;
    default:
      break;
  }
  return chosen;
}

void UncheckEntry(const ChosenEntry& entry, CDirectoryTreeCtrl& tree, CTessalyRightListCtrl* list) {
  if (entry.treeRow != nullptr) {
    tree.SetCheck(entry.treeRow, 0);
  } else if (list != nullptr && entry.listRow >= 0) {
    FileListModel* model = list->Model();
    const int row = model->NodeAt(entry.listRow) == entry.node ? entry.listRow : model->RowOfNode(entry.node);
    if (row >= 0) model->SetCheckAt(row, 0);
  }
}

}  // namespace tessaly::ui

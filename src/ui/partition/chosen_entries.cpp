/*
 * Turns a command id into the selected or checked entries it works on; an id not handled here
 * gives an empty list. Each entry carries the check set's epoch from the moment it was chosen, and
 * UncheckEntry compares it before clearing a check, so entries chosen before a reset leave the new
 * checks alone.
 */
#include "ui/partition/chosen_entries.h"

#include "ui/filelist/right_list_ctrl.h"
#include "ui/commands/command_ids.h"
#include "ui/partition/directory_tree_ctrl.h"

namespace tessaly::ui {

std::vector<ChosenEntry> ChooseEntries(int commandId, bool forSaving, const CDirectoryTreeCtrl& tree,
                                       const CTessalyRightListCtrl* list) {
  std::vector<ChosenEntry> chosen;
  TreeItem root = tree.GetRootItem();
  const CheckSet* checks = tree.Checks();
  const uint64_t epoch = checks != nullptr ? checks->Epoch() : 0;
  switch (commandId) {
    case kCmdTreeSaveSelected:
    case kCmdTreeInfoSelected: {
      TreeItem row = tree.GetSelectedItem();
      // Saving with the root row selected stands for its first child.
      if (row != nullptr && row == root && forSaving) row = tree.GetChildItem(root);
      // The root row stands for no node, so statistics on it, or saving when it has no child, adds
      // nothing.
      if (const NodeRef node = tree.NodeOfRow(row)) chosen.push_back({node, row, -1, tree.ChainOfRow(row), epoch});
      break;
    }
    case kCmdListSaveSelected:
    case kCmdListInfoSelected:
      if (list != nullptr) {
        const int row = list->SelectedRow();
        if (const NodeRef node = list->Model()->NodeAt(row))
          chosen.push_back({node, nullptr, row, list->Model()->FolderChain(), epoch});
      }
      break;
    case kCmdTreeSaveChecked:
    case kCmdTreeInfoChecked:
    case kCmdListSaveChecked:
    case kCmdListInfoChecked:
      if (checks != nullptr) {
        for (CheckSet::Entry& entry : checks->Chosen())
          chosen.push_back({entry.node, nullptr, -1, std::move(entry.chain), epoch});
      }
      break;
    default:
      break;
  }
  return chosen;
}

void UncheckEntry(const ChosenEntry& entry, CDirectoryTreeCtrl& tree, CTessalyRightListCtrl*) {
  CheckSet* checks = tree.Checks();
  if (checks == nullptr || checks->Epoch() != entry.epoch) return;
  // The change goes into the shared set, so RefreshChecks must follow to bring the boxes of both
  // panes in line.
  checks->Set(entry.chain, entry.node, false);
  tree.RefreshChecks();
}

}  // namespace tessaly::ui

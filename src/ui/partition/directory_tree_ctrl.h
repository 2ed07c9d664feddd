// CDirectoryTreeCtrl: the left pane of a partition tab. Below the partition
// row (the root) it shows the folders of the mounted volume, added lazily,
// each row carrying its NodeRef as item data; selecting a folder fills the
// file list with the folder's entries.
#pragma once

#include "engine/fs/node_ref.h"
#include "ui/checks/check_set.h"
#include "ui/controls/tree_list_ctrl.h"

class QMenu;

namespace tessaly::ui {

class CTessalyRightListCtrl;
struct MountedPartition;

class CDirectoryTreeCtrl : public CTessalyCtrlCtrl {
  Q_OBJECT
 public:
  explicit CDirectoryTreeCtrl(QWidget* parent = nullptr);

  // The tab's volume (it outlives this control) and the list the selected
  // folder fills.
  void SetMounted(MountedPartition* mounted) { mounted_ = mounted; }
  void SetFileList(CTessalyRightListCtrl* list);
  CTessalyRightListCtrl* FileList() const { return fileList_; }

  void InsertPartitionRoot(const QString& partitionName);  // the only row until a mount
  void FillDirectoryTree();            // the top folders below the root row, then the first one shown
  void ExpandFolderRow(TreeItem row);  // lazy expansion: the row's child folders
  void ShowFolder(TreeItem row);       // the selection changed to `row`
  void OpenChildFolder(NodeRef folder);  // a folder of the list was opened: select its row
  // The selected folder with the folders that lead to it; empty for none or the root row.
  NodeChain SelectedPath() const;
  // Selects the deepest folder of `path` that the tree shows (after a refill).
  void SelectPath(const NodeChain& path);
  // The folder a row stands for; null for the root row or while nothing is mounted.
  NodeRef NodeOfRow(TreeItem row) const;
  QMenu* MakeDirectoryMenu(TreeItem row);  // menu 143; nullptr on the root row
  void CheckAll(int state);                // "全选" / "取消全选"
  // The folders from a top folder down to the row's parent.
  NodeChain ChainOfRow(TreeItem row) const;
  // Shows the tab's check set on every row of the tree and of the file list.
  void RefreshChecks();
  // The tab's check set while a tree is shown; null otherwise.
  CheckSet* Checks() const;

 signals:
  // A command of menu 143 was chosen (ids 32797, 32799, 32783, 32784).
  void CommandRequested(int id);

 protected:
  void OnRButtonUp(const QPoint& point) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TreeItem AddFolderRow(TreeItem parent, NodeRef folder);
  // A check box of the tree was clicked (or set): the change goes to the check set.
  bool OnCheck(TreeItem row, int state);
  void ShowTreeChecks();

  MountedPartition* mounted_ = nullptr;
  CTessalyRightListCtrl* fileList_ = nullptr;
};

}  // namespace tessaly::ui

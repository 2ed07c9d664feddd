#include "ui/partition/directory_tree_ctrl.h"

#include <QMenu>
#include <QResizeEvent>

#include "engine/fs/volume.h"
#include "ui/controls/row_handles.h"
#include "ui/controls/tree_images.h"
#include "ui/filelist/right_list_ctrl.h"
#include "ui/commands/command_ids.h"
#include "ui/partition/mounted_partition.h"
#include "ui/controls/name_text.h"

namespace tessaly::ui {

namespace {
constexpr int kColumnFind = 1;   // the row's stable node id, as text
constexpr int kColumnLabel = 2;  // "1" once the row's child folders are added
}  // namespace

CDirectoryTreeCtrl::CDirectoryTreeCtrl(QWidget* parent) : CTessalyCtrlCtrl(parent) {
  SetImageList(TreeImages());
  SetStyle(kStyleFileTree);
  InsertColumn("目录结构", 5259588);
  InsertColumn("find");
  InsertColumn("label");
  SetColumnWidth(0, 200);
  SetColumnWidth(kColumnFind, 0);  // data columns, never shown
  SetColumnWidth(kColumnLabel, 0);
  // Any change of the current row (mouse or keys) shows that folder.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { ShowFolder(Model()->NodeOf(current)); });
  // An opened row shows an expander on each child that has folders of its own.
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    TreeItem row = Model()->NodeOf(index);
    if (row == nullptr || GetParentItem(row) == nullptr) return;
    for (TreeItem child = GetChildItem(row); child != nullptr; child = GetNextSiblingItem(child))
      ExpandFolderRow(child);
  });
}

void CDirectoryTreeCtrl::resizeEvent(QResizeEvent* event) {
  CTessalyCtrlCtrl::resizeEvent(event);
  SetColumnWidth(0, viewport()->width());
}

void CDirectoryTreeCtrl::InsertPartitionRoot(const QString& partitionName) {
  DeleteAllItems();
  TreeItem root = InsertItem(partitionName, kTreeTopLevel, kInsertLast);
  SetItemImage(root, kImageFolder, kImageFolder, kImageFolder, kImageFolder);
}

NodeRef CDirectoryTreeCtrl::NodeOfRow(TreeItem row) const {
  if (row == nullptr || GetParentItem(row) == nullptr || mounted_ == nullptr || !mounted_->mounted) return {};
  return GetItemData(row).value<NodeRef>();
}

TreeItem CDirectoryTreeCtrl::AddFolderRow(TreeItem parent, NodeRef folder) {
  TreeItem row = InsertItem(NameText(folder.Name()), parent, kInsertLast);
  SetItemData(row, QVariant::fromValue(folder));
  SetItemText(row, QString::number(static_cast<quint64>(NodeId(mounted_->volume, folder))), kColumnFind);
  const bool deleted = folder.Kind() == DeletedDirectory;
  const int image = deleted ? kImageDeletedFolder : kImageFolder;
  SetItemImage(row, image, image, image, image);
  if (deleted) SetItemTextColor(row, QColor(255, 0, 0));
  return row;
}

void CDirectoryTreeCtrl::FillDirectoryTree() {
  TreeItem root = GetRootItem();
  if (root == nullptr) return;
  while (TreeItem child = GetChildItem(root)) DeleteItem(child);
  // The root row stands for rows that are gone: it starts unchecked like them.
  SetCheck(root, 0);
  if (fileList_ != nullptr) fileList_->Model()->Clear();
  if (mounted_ == nullptr || !mounted_->mounted) return;
  for (NodeRef top : TopFolders(mounted_->volume)) {
    if (!top.IsDirectory()) continue;
    ExpandFolderRow(AddFolderRow(root, top));
  }
  Expand(root);
  if (TreeItem first = GetChildItem(root)) SelectItem(first);  // shows it in the file list
}

void CDirectoryTreeCtrl::ExpandFolderRow(TreeItem row) {
  if (row == nullptr || GetItemText(row, kColumnLabel) == "1") return;
  const NodeRef node = NodeOfRow(row);
  if (!node) return;
  SetItemText(row, "1", kColumnLabel);
  const MountedVolume& volume = mounted_->volume;
  // A record-keyed (NTFS) folder offers its child folders only when it is shown itself.
  if (volume.form == TreeForm::Record && !IsShown(volume, node)) return;
  for (NodeRef child : ShownChildren(volume, node)) {
    if (!child.IsDirectory()) continue;
    TreeItem childRow = AddFolderRow(row, child);
    // A checked folder stands for everything below it: rows added later agree.
    if (GetCheck(row) == 1) SetCheck(childRow, 1);
  }
}

void CDirectoryTreeCtrl::ShowFolder(TreeItem row) {
  if (fileList_ == nullptr) return;
  fileList_->Model()->Clear();
  const NodeRef node = NodeOfRow(row);  // none for the root row
  if (!node) return;
  ExpandFolderRow(row);
  fileList_->Model()->Fill(mounted_->volume, node);
}

QMenu* CDirectoryTreeCtrl::MakeDirectoryMenu(TreeItem row) {
  if (row == nullptr || GetParentItem(row) == nullptr) return nullptr;  // the root row has no menu
  struct Entry {
    int id;
    const char* text;
  };
  static constexpr Entry kEntries[] = {{kCmdTreeSaveSelected, "单项保存"}, {kCmdTreeSaveChecked, "多项保存"},
                                       {kCmdTreeInfoSelected, "单选文件信息"}, {kCmdTreeInfoChecked, "多选文件信息"}};
  auto* menu = new QMenu("LEFT", this);
  for (const Entry& entry : kEntries) {
    QAction* action = menu->addAction(entry.text);
    action->setData(entry.id);
    const int id = entry.id;
    connect(action, &QAction::triggered, this, [this, id] { emit CommandRequested(id); });
  }
  return menu;
}

void CDirectoryTreeCtrl::CheckAll(int state) {
  if (TreeItem root = GetRootItem()) SetCheck(root, state);
  if (fileList_ != nullptr) fileList_->Model()->SetAllChecks(state);
}

void CDirectoryTreeCtrl::OnRButtonUp(const QPoint& point) {
  TreeItem row = HitTest(point);
  if (row == nullptr) return;
  SelectItem(row);
  QMenu* menu = MakeDirectoryMenu(row);
  if (menu == nullptr) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(viewport()->mapToGlobal(point));
}

}  // namespace tessaly::ui

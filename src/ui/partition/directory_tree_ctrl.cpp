/*
 * Shows the folders of a mounted volume as a tree whose rows are added as they are needed.
 * FillDirectoryTree adds the top folders, and ExpandFolderRow adds one level below a row, once per
 * row. A change of the current row, by hand or through SelectPath and OpenChildFolder, runs
 * ShowFolder, which fills the file list. While a volume is mounted the check marks live in the
 * CheckSet of the MountedPartition, so a click changes the set first and both panes are then
 * redrawn from it. SetMounted and SetFileList must come before FillDirectoryTree for both panes to
 * be filled.
 */
#include "ui/partition/directory_tree_ctrl.h"

#include <QMenu>
#include <QResizeEvent>

#include <algorithm>
#include <utility>

#include "engine/fs/volume.h"
#include "ui/controls/row_handles.h"
#include "ui/controls/text_colours.h"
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
  Model()->SetCheckHandler([this](TreeItem row, int state) { return OnCheck(row, state); });
  // An opened row shows an expander on each child that has folders of its own.
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    TreeItem row = Model()->NodeOf(index);
    // The top folders got their child rows in FillDirectoryTree, so the root needs no work here.
    // For A/B/C, opening A adds C below B, which gives B its expander.
    if (row == nullptr || GetParentItem(row) == nullptr) return;
    for (TreeItem child = GetChildItem(row); child != nullptr; child = GetNextSiblingItem(child))
      ExpandFolderRow(child);
  });
}

void CDirectoryTreeCtrl::resizeEvent(QResizeEvent* event) {
  CTessalyCtrlCtrl::resizeEvent(event);
  SetColumnWidth(0, viewport()->width());
}

void CDirectoryTreeCtrl::SetFileList(CTessalyRightListCtrl* list) {
  if (fileList_ != nullptr) {
    disconnect(fileList_->Model(), nullptr, this, nullptr);
    disconnect(fileList_, nullptr, this, nullptr);
  }
  fileList_ = list;
  if (list != nullptr) {
    // The list reports changes it made itself, so just the tree is redrawn here, not both panes as
    // in RefreshChecks.
    connect(list->Model(), &FileListModel::ChecksChanged, this, &CDirectoryTreeCtrl::ShowTreeChecks);
    connect(list, &CTessalyRightListCtrl::FolderOpened, this, &CDirectoryTreeCtrl::OpenChildFolder);
  }
}

NodeChain CDirectoryTreeCtrl::SelectedPath() const {
  TreeItem row = GetSelectedItem();
  const NodeRef node = NodeOfRow(row);
  if (!node) return {};
  NodeChain path = ChainOfRow(row);
  path.push_back(node);
  return path;
}

void CDirectoryTreeCtrl::SelectPath(const NodeChain& path) {
  TreeItem row = GetRootItem();
  TreeItem found = nullptr;
  for (const NodeRef& folder : path) {
    if (row == nullptr) break;
    // Child rows may not exist yet in a fresh tree, so they are added before the search; for the
    // root this does nothing, as its folders are already there.
    ExpandFolderRow(row);
    TreeItem next = nullptr;
    for (TreeItem child = GetChildItem(row); child != nullptr; child = GetNextSiblingItem(child))
      if (NodeOfRow(child) == folder) next = child;
    // For A/B/C with B no longer shown, the walk stops here and A is selected; if A is gone too,
    // the selection stays as it was.
    if (next == nullptr) break;
    Expand(row);
    found = row = next;
  }
  if (found != nullptr && found != GetSelectedItem()) SelectItem(found);
}

void CDirectoryTreeCtrl::OpenChildFolder(NodeRef folder) {
  TreeItem current = GetSelectedItem();
  if (current == nullptr || !folder) return;
  ExpandFolderRow(current);
  for (TreeItem child = GetChildItem(current); child != nullptr; child = GetNextSiblingItem(child)) {
    if (NodeOfRow(child) != folder) continue;
    Expand(current);
    SelectItem(child);  // shows it in the file list
    return;
  }
}

CheckSet* CDirectoryTreeCtrl::Checks() const {
  return mounted_ != nullptr && mounted_->mounted && mounted_->checks.Attached() ? &mounted_->checks : nullptr;
}

NodeChain CDirectoryTreeCtrl::ChainOfRow(TreeItem row) const {
  NodeChain chain;
  // The root row has no node and drops out. For C under A/B the walk up yields B, A, and the
  // reversal gives A, B.
  for (TreeItem up = row ? GetParentItem(row) : nullptr; up != nullptr; up = GetParentItem(up))
    if (const NodeRef node = NodeOfRow(up)) chain.push_back(node);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

bool CDirectoryTreeCtrl::OnCheck(TreeItem row, int state) {
  CheckSet* checks = Checks();
  if (checks == nullptr) return false;  // nothing mounted: the rows keep their own checks
  if (GetParentItem(row) == nullptr)
    checks->SetAll(state == 1);  // the root row stands for the whole partition
  else
    checks->Set(ChainOfRow(row), NodeOfRow(row), state == 1);
  RefreshChecks();
  return true;
}

void CDirectoryTreeCtrl::ShowTreeChecks() {
  const CheckSet* checks = Checks();
  TreeItem root = GetRootItem();
  if (checks == nullptr || root == nullptr) return;
  Model()->ShowCheck(root, checks->StateOfAll());
  // Every row added so far, with the chain that leads to it.
  std::vector<std::pair<TreeItem, NodeChain>> pending;
  for (TreeItem top = GetChildItem(root); top != nullptr; top = GetNextSiblingItem(top)) pending.push_back({top, {}});
  // Each entry on this stack brings the chain that ChainOfRow would give, so no row needs its own
  // walk up to the root. For A/B, A has an empty chain and B has a chain holding A.
  while (!pending.empty()) {
    auto [row, chain] = std::move(pending.back());
    pending.pop_back();
    const NodeRef node = NodeOfRow(row);
    Model()->ShowCheck(row, checks->StateOf(chain, node));
    if (GetChildItem(row) == nullptr) continue;
    chain.push_back(node);
    for (TreeItem child = GetChildItem(row); child != nullptr; child = GetNextSiblingItem(child))
      pending.push_back({child, chain});
  }
}

void CDirectoryTreeCtrl::RefreshChecks() {
  ShowTreeChecks();
  if (fileList_ != nullptr) fileList_->Model()->RefreshChecks();
}

void CDirectoryTreeCtrl::InsertPartitionRoot(const QString& partitionName) {
  DeleteAllItems();
  TreeItem root = InsertItem(partitionName, kTreeTopLevel, kInsertLast);
  SetItemImage(root, kImageFolder, kImageFolder, kImageFolder, kImageFolder);
}

NodeRef CDirectoryTreeCtrl::NodeOfRow(TreeItem row) const {
  // Handles are read only while a volume is mounted. CPartitionActions clears `mounted` before it
  // empties the panes, so rows being deleted already stand for nothing, and a selection change on
  // the way reads nothing from the tree.
  if (row == nullptr || GetParentItem(row) == nullptr || mounted_ == nullptr || !mounted_->mounted) return {};
  return GetItemData(row).value<NodeRef>();
}

// Needs a mounted volume, since the node's id is looked up in it. NodeOfRow reads back the handle
// stored here.
TreeItem CDirectoryTreeCtrl::AddFolderRow(TreeItem parent, NodeRef folder) {
  TreeItem row = InsertItem(NameText(folder.Name()), parent, kInsertLast);
  SetItemData(row, QVariant::fromValue(folder));
  SetItemText(row, QString::number(static_cast<quint64>(NodeId(mounted_->volume, folder))), kColumnFind);
  const bool deleted = folder.Kind() == DeletedDirectory;
  const int image = deleted ? kImageDeletedFolder : kImageFolder;
  SetItemImage(row, image, image, image, image);
  if (deleted) SetItemTextColor(row, RedText());
  return row;
}

void CDirectoryTreeCtrl::FillDirectoryTree() {
  TreeItem root = GetRootItem();
  if (root == nullptr) return;
  while (TreeItem child = GetChildItem(root)) DeleteItem(child);
  // Deleting rows can move the current row and so run ShowFolder, which is why the list is emptied
  // after them.
  if (fileList_ != nullptr) fileList_->Model()->Clear();
  // A new tree starts with nothing checked.
  if (mounted_ != nullptr) mounted_->checks.Attach(mounted_->mounted ? &mounted_->volume : nullptr);
  Model()->ShowCheck(root, 0);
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
  // Marked before the children are read, so a folder hidden by the filter or without child folders
  // is not asked again; only a refill, which makes new rows, looks at it anew.
  SetItemText(row, "1", kColumnLabel);
  const MountedVolume& volume = mounted_->volume;
  // A record-keyed (NTFS) folder offers its child folders only when it is shown itself.
  if (volume.form == TreeForm::Record && !IsShown(volume, node)) return;
  NodeChain chain = ChainOfRow(row);
  chain.push_back(node);
  const CheckSet* checks = Checks();
  for (NodeRef child : ShownChildren(volume, node)) {
    if (!child.IsDirectory()) continue;
    TreeItem childRow = AddFolderRow(row, child);
    // Rows added later show what the check set says of them (a checked
    // folder stands for everything below it).
    if (checks != nullptr) Model()->ShowCheck(childRow, checks->StateOf(chain, child));
  }
}

void CDirectoryTreeCtrl::ShowFolder(TreeItem row) {
  if (fileList_ == nullptr) return;
  // Emptied first, so the root row or no row at all leaves an empty list.
  fileList_->Model()->Clear();
  const NodeRef node = NodeOfRow(row);  // none for the root row
  if (!node) return;
  ExpandFolderRow(row);
  NodeChain chain = ChainOfRow(row);
  // The folder itself joins the chain, because it leads to the entries the list will show.
  chain.push_back(node);
  fileList_->Model()->Fill(mounted_->volume, node, Checks(), std::move(chain));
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
  if (CheckSet* checks = Checks()) {
    checks->SetAll(state == 1);
    RefreshChecks();
    return;
  }
  // Without a check set the boxes belong to the rows themselves, so the tree and the list are set
  // one after the other.
  if (TreeItem root = GetRootItem()) SetCheck(root, state);
  if (fileList_ != nullptr) fileList_->Model()->SetAllChecks(state);
}

void CDirectoryTreeCtrl::OnRButtonUp(const QPoint& point) {
  TreeItem row = HitTest(point);
  if (row == nullptr) return;
  // The single-entry commands of the menu work on the selected row, so the row under the pointer
  // is selected before the menu opens.
  SelectItem(row);
  QMenu* menu = MakeDirectoryMenu(row);
  if (menu == nullptr) return;
  // Each right click makes a new menu, so it has to delete itself on closing; otherwise menus
  // would pile up until this control, their parent, goes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(viewport()->mapToGlobal(point));
}

}  // namespace tessaly::ui

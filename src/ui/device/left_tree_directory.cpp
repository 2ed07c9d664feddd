// The directory tree of a partition tab: the mounted tree's folders below
// the partition row, added lazily, and the file list it drives.
#include <QMenu>

#include "ui/controls/tree_images.h"
#include "ui/device/left_tree_ctrl.h"
#include "ui/filelist/right_list_ctrl.h"
#include "ui/frame/command_ids.h"
#include "ui/partition/mounted_partition.h"

namespace tessaly::ui {

namespace {
// NodeOfRow turns this text back into the node pointer, so a row without it cannot be expanded or
// shown.
constexpr int kColumnFind = 1;   // the row's node identity
constexpr int kColumnLabel = 2;  // "1" once the row's child folders are added

// The parts of a node that a row displays, so that the code adding rows need not know which of the
// two node types it came from.
struct FolderFacts {
  QString name;
  bool deleted = false;
};

template <typename Node>
FolderFacts FactsOf(const Node& node) {
  return {NameText(node.name), node.Kind() == DeletedDirectory};
}

// The child folders of `folder` that carry the mark `generation`, in the
// folder's child order. NTFS offers them only when the folder itself is marked.
template <typename Node>
std::vector<const Node*> MarkedChildFolders(const Node& folder, uint32_t generation, bool folderMustBeMarked) {
  // The result stays empty for an unmarked folder when its own mark is required; null entries in
  // the child list are skipped.
  std::vector<const Node*> folders;
  if (folderMustBeMarked && folder.filterMark != generation) return folders;
  for (const Node* child : folder.children)
    if (child != nullptr && child->IsDirectory() && child->filterMark == generation) folders.push_back(child);
  return folders;
}
}  // namespace

// Call it once per list: each call adds a connection, so repeating it with the same list would run
// every requested command twice.
void CTessalyLeftTreeCtrl::SetFileList(CTessalyRightListCtrl* list) {
  fileList_ = list;
  if (fileList_ == nullptr) return;
  connect(fileList_, &CTessalyRightListCtrl::CommandRequested, this, &CTessalyLeftTreeCtrl::RunPartitionCommand);
}

void CTessalyLeftTreeCtrl::SetPartition(DeviceInfo* device, PartitionInfo* partition) {
  runner_.Context().device = device;
  runner_.Context().partition = partition;
}

// Gives null for the root row and before the mount. The pointer is untyped, so callers pick the
// node type with RecordTree() before casting it.
const void* CTessalyLeftTreeCtrl::NodeOfRow(TreeItem row) const {
  if (row == nullptr || GetParentItem(row) == nullptr || !mounted_ || !mounted_->mounted) return nullptr;
  return NodeFromIdText(GetItemText(row, kColumnFind));
}

// Old rows and the file list are cleared before the mounted check, so an unmounted partition ends
// up with the bare root row and an empty list.
void CTessalyLeftTreeCtrl::FillDirectoryTree() {
  TreeItem root = GetRootItem();
  if (root == nullptr || !mounted_) return;
  while (TreeItem child = GetChildItem(root)) DeleteItem(child);
  if (fileList_ != nullptr) fileList_->Model()->Clear();
  if (!mounted_->mounted) return;
  for (const void* top : mounted_->TopFolders()) {
    // RecordTree() must decide the cast: both node types arrive as the same untyped pointer.
    const FolderFacts facts = mounted_->RecordTree() ? FactsOf(*static_cast<const RecordNode*>(top))
                                                     : FactsOf(*static_cast<const ClusterNode*>(top));
    TreeItem row = InsertItem(facts.name, root, kInsertLast);
    // The identity has to be in place before ExpandFolderRow, which finds the node through it.
    SetItemText(row, NodeIdText(top), kColumnFind);
    SetItemImage(row, kImageFolder, kImageFolder, kImageFolder, kImageFolder);
    ExpandFolderRow(row);
  }
  Expand(root);
  if (TreeItem first = GetChildItem(root)) SelectItem(first);  // shows it in the file list
}

// Adds one level only; deeper folders get their rows when they are expanded in turn. A second call
// on the same row returns at once, so no child appears twice.
void CTessalyLeftTreeCtrl::ExpandFolderRow(TreeItem row) {
  if (row == nullptr || GetItemText(row, kColumnLabel) == "1") return;
  const void* node = NodeOfRow(row);
  if (node == nullptr) return;
  // Set after the node is found but before any child is added, so a folder with no matching child
  // folders is not searched again either.
  SetItemText(row, "1", kColumnLabel);
  const uint32_t generation = mounted_->Generation();
  auto addRows = [&](const auto& folders) {
    for (const auto* folder : folders) {
      const FolderFacts facts = FactsOf(*folder);
      TreeItem child = InsertItem(facts.name, row, kInsertLast);
      SetItemText(child, NodeIdText(folder), kColumnFind);
      const int image = facts.deleted ? kImageDeletedFolder : kImageFolder;
      SetItemImage(child, image, image, image, image);
      if (facts.deleted) SetItemTextColor(child, QColor(255, 0, 0));
      // A checked folder stands for everything below it: rows added later agree.
      if (GetCheck(row) == 1) SetCheck(child, 1);
    }
  };
  // With generation 3, a record folder marked 2 yields no rows even if a child is marked 3, while
  // a cluster folder in the same state still yields that child.
  if (mounted_->RecordTree())
    addRows(MarkedChildFolders(*static_cast<const RecordNode*>(node), generation, true));
  else
    addRows(MarkedChildFolders(*static_cast<const ClusterNode*>(node), generation, false));
}

// The list is emptied before the node lookup, so selecting the root row leaves it blank instead of
// showing the previous folder.
void CTessalyLeftTreeCtrl::ShowFolder(TreeItem row) {
  if (mode_ != LeftTreeMode::DirectoryTree || fileList_ == nullptr) return;
  fileList_->Model()->Clear();
  const void* node = NodeOfRow(row);  // none for the root row
  if (node == nullptr) return;
  ExpandFolderRow(row);
  fileList_->Model()->Fill(node, mounted_->RecordTree(), mounted_->Generation());
}

QMenu* CTessalyLeftTreeCtrl::MakeDirectoryMenu(TreeItem row) {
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
    // The handler runs after the loop has ended, so it captures its own copy of the id.
    const int id = entry.id;
    connect(action, &QAction::triggered, this, [this, id] { RunPartitionCommand(id); });
  }
  return menu;
}

// Tree and list are set separately, and the list is still updated when the tree has no root row.
void CTessalyLeftTreeCtrl::CheckAll(int state) {
  if (TreeItem root = GetRootItem()) SetCheck(root, state);
  if (fileList_ != nullptr) fileList_->Model()->SetAllChecks(state);
}

}  // namespace tessaly::ui

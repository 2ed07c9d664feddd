// The launchers and workers of a partition tab: analyse and mount, re-filter,
// save, statistics, and fetching a file for the hex view or the preview.
// Launchers run on the GUI thread; a worker touches the windows only through
// messages and through one final call run on the GUI thread.
#include <QMessageBox>
#include <QPointer>

#include "engine/device/device_info.h"
#include "engine/fs/mount.h"
#include "engine/output/count_nodes.h"
#include "engine/output/read_file_data.h"
#include "engine/output/save_node.h"
#include "engine/text/size_text.h"
#include "platform/platform_output.h"
#include "ui/device/left_tree_ctrl.h"
#include "ui/dialogs/expand_detail_dlg.h"
#include "ui/filelist/right_list_ctrl.h"
#include "ui/filter/setting_dlg.h"
#include "ui/frame/command_ids.h"
#include "ui/hex/hex_views.h"
#include "ui/partition/mounted_partition.h"
#include "ui/preview/file_view_dlg.h"
#include "ui/save/file_save_dlg.h"

namespace tessaly::ui {

namespace {
std::string S(const QString& text) { return text.toStdString(); }

// Gives the untyped node pointers back their type, in the same order. Node must be the type of the
// mounted tree, RecordNode when RecordTree() holds and ClusterNode otherwise, because static_cast
// checks nothing.
template <typename Node>
std::vector<const Node*> NodesOf(const std::vector<const void*>& nodes) {
  std::vector<const Node*> typed;
  typed.reserve(nodes.size());
  for (const void* node : nodes) typed.push_back(static_cast<const Node*>(node));
  return typed;
}
}  // namespace

QString CTessalyLeftTreeCtrl::DeviceName() const {
  const DeviceInfo* device = runner_.Context().device;
  return device ? QString::fromStdString(device->displayName) : QString();
}

QString CTessalyLeftTreeCtrl::PartitionName() const {
  const PartitionInfo* partition = runner_.Context().partition;
  return partition ? QString::fromStdString(partition->name) : QString();
}

// Prepares the mount on the GUI thread, runs MountPartition on a worker, then refills the panes
// through a call on the GUI thread. The mounted flag is false in between, so ChooseEntries returns
// nothing while the tree is being rebuilt.
void CTessalyLeftTreeCtrl::StartAnalysis() {
  if (!mounted_ || runner_.RefuseIfBusy()) return;
  TaskContext& task = runner_.Context();
  if (task.device == nullptr || task.partition == nullptr) {
    runner_.Log("warning", "Please select correct partition ", 2);
    return;
  }
  const std::string fsName = task.partition->fsName;
  // Stays 255 for a file system that does not ask the expand-detail question.
  uint8_t fatLoop = 255;
  if (fsName == "FAT32" || fsName == "FAT16") {
    const int choice = askFatLoop_ ? askFatLoop_() : [this] {
      CExpandDetailDlg dialog(window());
      return dialog.exec() == QDialog::Accepted ? static_cast<int>(dialog.FatLoopOption()) : -1;
    }();
    // Tested before the cast, since -1 as uint8_t would be 255, the value of a question never
    // asked. Leaving here also keeps the present tree, as nothing has been reset yet.
    if (choice < 0) return;
    fatLoop = static_cast<uint8_t>(choice);
  }
  task.fatLoopOption = fatLoop;

  MountedPartition& m = *mounted_;
  // The rows point into the tree the mount is about to reset: they go first.
  m.mounted = false;
  FillDirectoryTree();
  m.fsName = fsName;
  // Only settingsByte and generation are set afresh; the other filter fields keep what the last
  // ApplyFilter left in them.
  m.filter.settingsByte = MountSettingsByte(task.partition->origin);
  m.filter.generation = 0;  // a fresh tree carries mark 0 everywhere
  // task is the runner's own context, so this copy already carries the new fatLoopOption. Only the
  // TaskContext part is assigned; the fields the mount context adds are left alone.
  static_cast<TaskContext&>(m.context) = task;

  const std::string names = S(DeviceName()) + ": " + S(PartitionName());
  runner_.ShowProgress("Analyse File system");
  runner_.StartWorker([this, names](TaskContext&) {
    MountContext& context = mounted_->context;
    Log(context.logWindow, "File System", "Analyse: " + names + ",please wait...", LogNormal);
    std::string reason;
    const MountStatus status = MountPartition(context, &reason);
    const bool hasTree = status == MountStatus::Done || status == MountStatus::Cancelled;
    // A request can arrive too late to stop the mount: with Done and a pending request the log
    // says canceled, yet hasTree is true and the tree is still shown.
    const bool cancelled = status == MountStatus::Cancelled || IsCancelRequested();
    if (cancelled) {
      Log(context.logWindow, "File System", "Analyse: " + names + " is canceled", LogNormal);
    } else if (!hasTree) {
      Log(context.logWindow, "error", reason, LogError);
    } else {
      Log(context.logWindow, "File System", "Mount: " + names + " files,please wait...", LogNormal);
      Log(context.logWindow, "File System", names + " Analyse and Mount completed", LogNormal);
    }
    // A cancelled analysis still shows what was read.
    TaskRunner::RunOnGui([this, hasTree] {
      // Set before the fill, and both on the GUI thread, so the panes are filled from a volume
      // already marked as mounted.
      mounted_->mounted = hasTree;
      FillDirectoryTree();
    });
  });
}

// StartAnalysis repeats these tests and asks the FAT question again; cancelling it leaves the old
// tree in place.
void CTessalyLeftTreeCtrl::Reload() {
  if (!mounted_ || runner_.RefuseIfBusy()) return;
  StartAnalysis();
}

// Stores the new settings, empties the panes, lets a worker mark the tree again and refills the
// panes once the marks are done. MountPartition is not called, so the tree read earlier is kept.
void CTessalyLeftTreeCtrl::ApplyFilter(const FilterDialogValues& values) {
  if (!mounted_ || runner_.RefuseIfBusy()) return;
  MountedPartition& m = *mounted_;
  m.filter = MakeFilterSettings(values, m.fsName, m.filter);
  if (!m.mounted) return;  // nothing to mark yet; the settings stay for later
  // Empty both panes before the marks change under them.
  const bool hadTree = m.mounted;
  m.mounted = false;
  FillDirectoryTree();
  // Set back on the GUI thread before the worker starts, so its closing fill finds the volume
  // mounted again.
  m.mounted = hadTree;

  const std::string names = S(DeviceName()) + ": " + S(PartitionName());
  static_cast<TaskContext&>(m.context) = runner_.Context();
  runner_.StartWorker(
      [this, names](TaskContext&) {
        MountedPartition& mp = *mounted_;
        Log(mp.context.logWindow, "Select", "filter: " + names + " files,please wait...", LogNormal);
        if (mp.RecordTree())
          MarkRecordTree(mp.context.recordTree, mp.filter);
        else
          MarkClusterTree(mp.context.clusterTree, mp.filter);
        TaskRunner::RunOnGui([this] { FillDirectoryTree(); });
        Log(mp.context.logWindow, "Select", "filter: " + names + " files completed", LogNormal);
      },
      TaskRunner::CloseWindow::None);
}

// Turns a command into entries that remember where they came from: a tree entry has its row and
// listRow -1, a list entry has a null treeRow and its row number. UncheckEntry relies on this
// split. An unmounted volume, an unknown command, or a list command without a file list gives an
// empty result.
std::vector<CTessalyLeftTreeCtrl::ChosenEntry> CTessalyLeftTreeCtrl::ChooseEntries(int commandId, bool forSaving) {
  std::vector<ChosenEntry> chosen;
  if (!mounted_ || !mounted_->mounted) return chosen;
  TreeItem root = GetRootItem();
  switch (commandId) {
    case kCmdTreeSaveSelected:
    case kCmdTreeInfoSelected: {
      TreeItem row = GetSelectedItem();
      // Saving with the root row selected stands for its first child.
      if (row != nullptr && row == root && forSaving) row = GetChildItem(root);
      if (const void* node = NodeOfRow(row)) chosen.push_back({node, row, -1});
      break;
    }
    case kCmdTreeSaveChecked:
    case kCmdTreeInfoChecked: {
      // A checked row is taken whole; a partly checked row is looked into.
      std::vector<TreeItem> pending;
      if (TreeItem first = GetChildItem(root)) pending.push_back(first);
      while (!pending.empty()) {
        TreeItem row = pending.back();
        pending.pop_back();
        // The next sibling goes on the stack before the child, so the child is handled first and
        // rows come out in tree order. With A partly checked, its only child A1 checked and A's
        // sibling B checked, the stack holds A, then B and A1, and the result is A1, B.
        if (TreeItem next = GetNextSiblingItem(row)) pending.push_back(next);
        // Descending into a row taken whole would choose its children a second time.
        if (GetCheck(row) == 1) {
          if (const void* node = NodeOfRow(row)) chosen.push_back({node, row, -1});
        } else if (GetCheck(row) == 2) {
          if (TreeItem child = GetChildItem(row)) pending.push_back(child);
        }
      }
      break;
    }
    case kCmdListSaveSelected:
    case kCmdListInfoSelected:
      if (fileList_ != nullptr) {
        const int row = fileList_->SelectedRow();
        if (const void* node = fileList_->Model()->NodeAt(row)) chosen.push_back({node, nullptr, row});
      }
      break;
    case kCmdListSaveChecked:
    case kCmdListInfoChecked:
      if (fileList_ != nullptr)
        for (int row : fileList_->Model()->CheckedRows()) chosen.push_back({fileList_->Model()->NodeAt(row), nullptr, row});
      break;
    default:
      break;
  }
  return chosen;
}

void CTessalyLeftTreeCtrl::UncheckEntry(const ChosenEntry& entry) {
  if (entry.treeRow != nullptr) {
    SetCheck(entry.treeRow, 0);
  } else if (fileList_ != nullptr && entry.listRow >= 0) {
    // The list may show another folder by now: only that node's row is touched.
    FileListModel* model = fileList_->Model();
    // For listRow 5, row 5 is used at once if it still holds the node; otherwise RowOfNode looks
    // for the node, and a negative answer means there is no row to clear.
    const int row = model->NodeAt(entry.listRow) == entry.node ? entry.listRow : model->RowOfNode(entry.node);
    if (row >= 0) model->SetCheckAt(row, 0);
  }
}

// ChooseEntries returns an empty list for an unmounted volume, so testing for that after the call
// is early enough. With a mounted volume an empty choice still brings up the box.
void CTessalyLeftTreeCtrl::ShowStatistics(int commandId) {
  const std::vector<ChosenEntry> chosen = ChooseEntries(commandId, false);
  if (!mounted_ || !mounted_->mounted) return;
  std::vector<const void*> nodes;
  for (const ChosenEntry& entry : chosen) nodes.push_back(entry.node);
  const uint32_t generation = mounted_->Generation();
  const NodeCount count = mounted_->RecordTree() ? CountNodes(NodesOf<RecordNode>(nodes), generation)
                                                 : CountNodes(NodesOf<ClusterNode>(nodes), generation);
  const bool fromTree = commandId == kCmdTreeInfoSelected || commandId == kCmdTreeInfoChecked;
  const QString text = QString(fromTree ? "size: %1  Folders: %2  Files: %3" : "size: %1  Folders: %2  files: %3")
                           .arg(QString::fromStdString(SizeText(count.bytes)))
                           .arg(QString::number(count.folders))
                           .arg(QString::number(count.files));
  if (infoBox_)
    infoBox_("statistical results", text);
  else
    QMessageBox::information(window(), "statistical results", text);
}

// Checks and asks on the GUI thread, then saves on a worker. The busy test comes first, so no
// dialog opens for a save that could not start. The choice is fixed before the dialog, and those
// entries are the ones saved.
void CTessalyLeftTreeCtrl::SaveEntries(int commandId) {
  if (!mounted_ || runner_.RefuseIfBusy()) return;
  MountedPartition& m = *mounted_;
  std::vector<ChosenEntry> chosen = ChooseEntries(commandId, true);
  if (chosen.empty()) {
    runner_.Log("warning", "Please select the files to save", 2);
    return;
  }
  uint8_t bits = 0;
  QString folder;
  const bool accepted = saveDialog_ ? saveDialog_(&bits, &folder) : [&] {
    CFileSaveDlg dialog(window());
    if (dialog.exec() != QDialog::Accepted) return false;
    bits = dialog.OptionBits();
    folder = dialog.TargetFolder();
    return true;
  }();
  if (!accepted || folder.isEmpty()) return;
  // The upper six bits must survive the dialog: a stored 0xF6 with dialog bits 0x01 gives 0xF4 |
  // 0x01 = 0xF5.
  m.filter.settingsByte = static_cast<uint8_t>((m.filter.settingsByte & ~0x03) | (bits & 0x03));
  m.targetFolder = S(folder);
  m.saveMode = commandId == kCmdTreeSaveChecked || commandId == kCmdListSaveChecked ? 1 : 0;
  // With no device the location test is skipped, and the worker's own null test ends the save.
  DeviceInfo* device = runner_.Context().device;
  // Writing onto the disk being recovered could overwrite the very data asked for.
  if (device != nullptr && platform::OutputLiesOnDevice(m.targetFolder, device->path)) {
    runner_.Log("error", QString("Save file: %1 lies on the device being read").arg(folder), 3);
    return;
  }

  static_cast<TaskContext&>(m.context) = runner_.Context();
  runner_.ShowSaveProgress();
  const std::string partitionName = S(PartitionName());
  const std::string deviceName = S(DeviceName());
  runner_.StartWorker(
      [this, chosen = std::move(chosen), partitionName, deviceName](TaskContext&) {
        MountedPartition& mp = *mounted_;
        MountContext& context = mp.context;
        Log(context.logWindow, "Save File", "Save file: " + partitionName + ",please wait...", LogNormal);
        // Opened before the first entry and closed after the last, so an open failure is logged
        // once and ends the save before any entry is written.
        DeviceHandle handle{-1, context.device};
        if (context.device == nullptr || !OpenDevice(handle)) {
          LogOpenFailure(context.logWindow, "error", deviceName, LogError);
          return;
        }
        std::vector<const void*> nodes;
        for (const ChosenEntry& entry : chosen) nodes.push_back(entry.node);
        // Read once, so the byte total and the saving of each entry go by the same generation.
        const uint32_t generation = mp.Generation();
        const uint64_t total = mp.RecordTree() ? TotalBytes(NodesOf<RecordNode>(nodes), generation)
                                               : TotalBytes(NodesOf<ClusterNode>(nodes), generation);
        TaskRunner::RunOnGui([this, total] {
          if (CSaveFileProgessDlg* dialog = runner_.SaveProgressDialog()) dialog->SetTotalBytes(total);
        });
        SaveReport report;
        report.onItem = [](const SaveItem&) {};  // the engine logs what failed
        for (const ChosenEntry& entry : chosen) {
          if (mp.RecordTree())
            SaveNode(context, *static_cast<const RecordNode*>(entry.node), mp.targetFolder, mp.filter.settingsByte,
                     generation, report);
          else
            SaveNode(context, *static_cast<const ClusterNode*>(entry.node), mp.targetFolder, mp.filter.settingsByte,
                     generation, report);
          // Posted, not waited for: a save of many checked rows does not stall on
          // the GUI thread; a call for a tab closed meanwhile is dropped.
          QMetaObject::invokeMethod(this, [this, entry] { UncheckEntry(entry); }, Qt::QueuedConnection);
        }
        CloseDevice(handle);
        // Emptied so that the next run does not start with what this save left in it.
        context.visited.clear();
        Log(context.logWindow, "Save File", "Save file: " + partitionName + " completed", LogNormal);
      },
      TaskRunner::CloseWindow::SaveProgress);
}

// Fetches the selected file's bytes on a worker and opens the viewer in the final call. What that
// call needs is taken beforehand or shared, because the list's selection may change while the
// worker reads.
void CTessalyLeftTreeCtrl::ViewFile(bool preview) {
  if (!mounted_ || fileList_ == nullptr || runner_.RefuseIfBusy()) return;
  MountedPartition& m = *mounted_;
  const int row = fileList_->SelectedRow();
  const void* node = fileList_->Model()->NodeAt(row);
  if (!m.mounted || node == nullptr || fileList_->Model()->IsFolderRow(row)) return;
  const QString name = fileList_->Model()->NameAt(row);

  static_cast<TaskContext&>(m.context) = runner_.Context();
  runner_.ShowProgress(preview ? "file preview" : "HEX View");
  // Held by both lambdas: the worker fills it, and the final call still finds it alive after the
  // worker's lambda is gone.
  auto buffer = std::make_shared<std::vector<uint8_t>>();
  auto fetched = std::make_shared<bool>(false);
  // Turns null if the tab is destroyed before the final call runs; a raw this would dangle there.
  QPointer<CTessalyLeftTreeCtrl> self(this);
  runner_.StartWorker(
      [this, node, buffer, fetched](TaskContext&) {
        MountContext& context = mounted_->context;
        *fetched = mounted_->RecordTree() ? ReadFileData(context, *static_cast<const RecordNode*>(node), buffer.get())
                                          : ReadFileData(context, *static_cast<const ClusterNode*>(node), buffer.get());
      },
      TaskRunner::CloseWindow::Progress,
      // On the GUI thread, after the worker has ended: the window is made here.
      [self, buffer, fetched, name, preview] {
        if (!self || !*fetched) return;
        QByteArray bytes(reinterpret_cast<const char*>(buffer->data()), static_cast<qsizetype>(buffer->size()));
        // The QByteArray constructor has copied the bytes, so the vector's memory is given up
        // here. clear() would keep it allocated for as long as a modal preview blocks this call.
        std::vector<uint8_t>().swap(*buffer);
        if (self->viewer_) {
          self->viewer_(std::move(bytes), name, preview);
        } else if (preview) {
          ShowPreview(self->window(), std::move(bytes), name);
        } else {
          ShowFileHexView(self->window(), std::move(bytes));
        }
      });
}

// The id is passed on because SaveEntries and ShowStatistics read from it both the pane and
// whether selected or checked rows are meant. An id outside this list is ignored.
void CTessalyLeftTreeCtrl::RunPartitionCommand(int id) {
  switch (id) {
    case kCmdTreeSaveSelected:
    case kCmdTreeSaveChecked:
    case kCmdListSaveSelected:
    case kCmdListSaveChecked:
      SaveEntries(id);
      break;
    case kCmdTreeInfoSelected:
    case kCmdTreeInfoChecked:
    case kCmdListInfoSelected:
    case kCmdListInfoChecked:
      ShowStatistics(id);
      break;
    case kCmdListHexView:
      ViewFile(false);
      break;
    case kCmdListPreview:
      ViewFile(true);
      break;
    case kCmdReload:
      Reload();
      break;
    default:
      break;
  }
}

}  // namespace tessaly::ui

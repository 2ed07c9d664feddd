/*
 * Runs the work of a partition tab: analysing, filtering and viewing files, with the slow steps on
 * a worker and pane changes on the GUI thread. Both sides share one MountedPartition, so the panes
 * are emptied with `mounted` off before the tree or its marks change, and are refilled through
 * RunOnGui afterwards. Analysis, filtering and viewing are refused while the runner is busy.
 * SetPanes and SetPartition come first: without a partition, analysis and filtering stop early.
 * Commands from the menus of the panes arrive by id in RunPartitionCommand.
 */
#include "ui/partition/partition_actions.h"

#include <QWidget>

#include "engine/fs/mount.h"
#include "engine/output/volume_output.h"
#include "ui/dialogs/expand_detail_dlg.h"
#include "ui/filelist/right_list_ctrl.h"
#include "ui/filter/setting_dlg.h"
#include "ui/commands/command_ids.h"
#include "ui/hex/hex_views.h"
#include "ui/partition/directory_tree_ctrl.h"
#include "ui/preview/file_view_dlg.h"

namespace tessaly::ui {

namespace {
std::string S(const QString& text) { return text.toStdString(); }
}  // namespace

CPartitionActions::CPartitionActions(QWidget* host)
    : QObject(host), host_(host), runner_(host), mounted_(std::make_unique<MountedPartition>()) {}

CPartitionActions::~CPartitionActions() = default;

// Call it once for a pair of panes: connecting the same ones again would run each of their
// commands twice.
void CPartitionActions::SetPanes(CDirectoryTreeCtrl* tree, CTessalyRightListCtrl* list) {
  tree_ = tree;
  list_ = list;
  if (tree_ != nullptr) {
    tree_->SetMounted(mounted_.get());
    tree_->SetFileList(list_);
    connect(tree_, &CDirectoryTreeCtrl::CommandRequested, this, &CPartitionActions::RunPartitionCommand);
  }
  if (list_ != nullptr) connect(list_, &CTessalyRightListCtrl::CommandRequested, this, &CPartitionActions::RunPartitionCommand);
}

void CPartitionActions::SetPartition(DeviceInfo* device, PartitionInfo* partition) {
  runner_.Context().device = device;
  runner_.Context().partition = partition;
}

QString CPartitionActions::DeviceName() const {
  const DeviceInfo* device = runner_.Context().device;
  return device ? QString::fromStdString(device->displayName) : QString();
}

QString CPartitionActions::PartitionName() const {
  const PartitionInfo* partition = runner_.Context().partition;
  return partition ? QString::fromStdString(partition->name) : QString();
}

void CPartitionActions::RefillPanes() {
  if (tree_ != nullptr) tree_->FillDirectoryTree();
}

void CPartitionActions::StartAnalysis() {
  if (runner_.RefuseIfBusy()) return;
  TaskContext& task = runner_.Context();
  if (task.device == nullptr || task.partition == nullptr) {
    runner_.Log("warning", "Please select correct partition ", 2);
    return;
  }
  uint8_t fatLoop = 255;
  if (HasFatLoopOption(*task.partition)) {
    // When askFatLoop_ is set it answers in place of the dialog; either way a negative number
    // means no choice was made.
    const int choice = askFatLoop_ ? askFatLoop_() : [this] {
      CExpandDetailDlg dialog(host_->window());
      return dialog.exec() == QDialog::Accepted ? static_cast<int>(dialog.FatLoopOption()) : -1;
    }();
    // Leaving here, before anything is reset, keeps the tree of the last analysis on show.
    if (choice < 0) return;
    fatLoop = static_cast<uint8_t>(choice);
  }
  task.fatLoopOption = fatLoop;

  MountedPartition& m = *mounted_;
  // The rows point into the tree the mount is about to reset: they go first.
  m.mounted = false;
  RefillPanes();
  emit AnalysisStarted();
  // Copies just the TaskContext part and leaves the other members of the mount context as they
  // are. It comes after fatLoopOption is set, so the mount gets the choice.
  static_cast<TaskContext&>(m.volume.context) = task;

  // Built on the GUI thread and captured by value, so the worker's log lines do not read the
  // device or partition names again.
  const std::string names = S(DeviceName()) + ": " + S(PartitionName());
  runner_.ShowProgress("Analyse File system");
  runner_.StartWorker([this, names](TaskContext&) {
    MountedVolume& volume = mounted_->volume;
    MessageSink* log = volume.context.logWindow;
    Log(log, "File System", "Analyse: " + names + ",please wait...", LogNormal);
    std::string reason;
    const MountStatus status = MountVolume(volume, &reason);  // the filter starts again at generation 0
    const bool hasTree = status == MountStatus::Done || status == MountStatus::Cancelled;
    // A cancel request that comes after the mount is done still counts: the log says canceled, yet
    // hasTree keeps the tree. A failed mount with a cancel request logs the cancel and not the
    // reason.
    const bool cancelled = status == MountStatus::Cancelled || IsCancelRequested();
    if (cancelled) {
      Log(log, "File System", "Analyse: " + names + " is canceled", LogNormal);
    } else if (!hasTree) {
      Log(log, "error", reason, LogError);
    } else {
      Log(log, "File System", "Mount: " + names + " files,please wait...", LogNormal);
      Log(log, "File System", names + " Analyse and Mount completed", LogNormal);
    }
    if (hasTree) NodeById(volume, 0);  // numbers the nodes here, not on the GUI thread
    // A cancelled analysis still shows what was read.
    TaskRunner::RunOnGui([this, hasTree] {
      // Set before the refill, which reads it; after a failure it is false and only the root row
      // remains.
      mounted_->mounted = hasTree;
      RefillPanes();
    });
  });
}

void CPartitionActions::Reload() {
  if (runner_.RefuseIfBusy()) return;
  StartAnalysis();
}

void CPartitionActions::ApplyFilter(const FilterDialogValues& values) {
  if (runner_.RefuseIfBusy()) return;
  MountedPartition& m = *mounted_;
  const PartitionInfo* partition = runner_.Context().partition;
  if (partition == nullptr) return;
  const FilterSettings settings = MakeFilterSettings(values, *partition, m.volume.filter);
  m.volume.filter = settings;
  if (!m.mounted) return;  // nothing to mark yet; the settings stay for later
  // The folder being viewed is shown again after the refill, as far as the
  // new filter still shows it.
  const NodeChain viewed = tree_ != nullptr ? tree_->SelectedPath() : NodeChain();
  // Empty both panes before the marks change under them.
  m.mounted = false;
  RefillPanes();
  // On again before the worker starts, since the refill it sends to the GUI thread needs it; the
  // volume itself was not reset.
  m.mounted = true;

  const std::string names = S(DeviceName()) + ": " + S(PartitionName());
  static_cast<TaskContext&>(m.volume.context) = runner_.Context();
  // No progress window is opened for a filter, hence CloseWindow::None below.
  runner_.StartWorker(
      [this, names, settings, viewed](TaskContext&) {
        MountedVolume& volume = mounted_->volume;
        Log(volume.context.logWindow, "Select", "filter: " + names + " files,please wait...", LogNormal);
        tessaly::ApplyFilter(volume, settings);
        TaskRunner::RunOnGui([this, viewed] {
          // The refill selects the first folder; SelectPath then moves to the viewed one, or to
          // the deepest folder on its path that is still shown.
          RefillPanes();
          if (tree_ != nullptr) tree_->SelectPath(viewed);
        });
        Log(volume.context.logWindow, "Select", "filter: " + names + " files completed", LogNormal);
        bool any = false;
        // Looks only at the direct children of the top folders, and asks no further once one of
        // them has some.
        for (NodeRef top : TopFolders(volume)) any = any || !ShownChildren(volume, top).empty();
        // A filter that keeps nothing says so, rather than showing empty folders.
        if (!any) Log(volume.context.logWindow, "Select", "筛选结果: 没有符合条件的文件", LogWarning);
      },
      TaskRunner::CloseWindow::None);
}

void CPartitionActions::ViewFile(bool preview) {
  if (list_ == nullptr || runner_.RefuseIfBusy()) return;
  MountedPartition& m = *mounted_;
  const int row = list_->SelectedRow();
  const NodeRef node = list_->Model()->NodeAt(row);
  if (!m.mounted || !node || list_->Model()->IsFolderRow(row)) return;
  const QString name = list_->Model()->NameAt(row);

  static_cast<TaskContext&>(m.volume.context) = runner_.Context();
  runner_.ShowProgress(preview ? "file preview" : "HEX View");
  // The worker and the closing step both run with this result after the function may have
  // returned, so they share its ownership.
  auto buffer = std::make_shared<std::vector<uint8_t>>();
  auto fetched = std::make_shared<bool>(false);
  // Turns null if this object is destroyed before the closing step runs, which then opens nothing.
  QPointer<CPartitionActions> self(this);
  runner_.StartWorker(
      [this, node, buffer, fetched](TaskContext&) { *fetched = ReadFileData(mounted_->volume, node, buffer.get()); },
      TaskRunner::CloseWindow::Progress,
      // On the GUI thread, after the worker has ended: the window is made here.
      [self, buffer, fetched, name, preview] {
        if (!self || !*fetched) return;
        QByteArray bytes(reinterpret_cast<const char*>(buffer->data()), static_cast<qsizetype>(buffer->size()));
        // The QByteArray holds its own copy by now; swapping with an empty vector frees the first
        // one at once, where clear() would keep the memory.
        std::vector<uint8_t>().swap(*buffer);
        QWidget* window = self->host_->window();
        if (self->viewer_) {
          self->viewer_(std::move(bytes), name, preview);
        } else if (preview) {
          ShowPreview(window, std::move(bytes), name);
        } else {
          ShowFileHexView(window, std::move(bytes));
        }
      });
}

void CPartitionActions::CheckAll(int state) {
  if (tree_ != nullptr) tree_->CheckAll(state);
}

// Saving and statistics are given the id itself, because it tells which pane was used and whether
// selected or checked entries are meant.
void CPartitionActions::RunPartitionCommand(int id) {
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

/*
 * Runs the scanning commands of the device tree. Each command refuses while a task is busy,
 * resolves the selected row to a device, asks the user what it needs, fills the runner's shared
 * task context and then starts a worker. The workers get copies of names, paths and options, and
 * hand tree updates back to the GUI thread through RunOnGui. Dialogs run nested event loops, so
 * commands that open one check the busy state again afterwards. The context must be filled before
 * StartWorker, because the worker bodies read the device and sinks from it.
 */
#include "ui/scan/scan_commands.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>

#include <algorithm>
#include <memory>

#include "engine/output/output_target.h"
#include "engine/scan/assemble.h"
#include "engine/scan/quick_scan.h"
#include "engine/scan/scan.h"
#include "engine/scan/scan_jobs.h"
#include "engine/scanfile/scan_info_file.h"
#include "ui/app/product.h"
#include "ui/device/device_tree_ctrl.h"
#include "ui/scan/scan_para_dlg.h"
#include "ui/task/scan_dlg.h"

namespace tessaly::ui {

namespace {

std::string S(const QString& text) { return text.toStdString(); }

// Carries over the two message sinks, the device and the partition; the other fields of the
// context keep their defaults.
ScanContext ScanContextOf(const TaskContext& task) {
  ScanContext context;
  context.logWindow = task.logWindow;
  context.progressWindow = task.progressWindow;
  context.device = task.device;
  context.partition = task.partition;
  return context;
}

// Brings the page that holds `panel` to the front of its tab strip.
void BringToFront(QWidget* panel) {
  // Qt places an internal stacked widget between a page and its QTabWidget, so looking at the
  // direct parent alone would miss the tabs. The walk stops at the nearest tab widget; a null
  // panel or one outside any tabs changes nothing.
  for (QWidget* w = panel != nullptr ? panel->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
      tabs->setCurrentWidget(panel);
      return;
    }
  }
}

}  // namespace

CScanCommands::CScanCommands(CDeviceTreeCtrl* tree) : QObject(tree), tree_(tree) {
  setObjectName("CScanCommands");
  // The default asker writes to the request only after the dialog was accepted, so a cancel leaves
  // it as the caller made it. The lambda captures the tree, which is also the parent of this
  // object and so outlives it.
  askScan_ = [tree](const DeviceInfo& device, uint64_t start, uint64_t size, ScanRequest* request) {
    CScanParaDlg dialog(device, start, size, tree->window());
    if (dialog.exec() != QDialog::Accepted) return false;
    request->options = dialog.OptionBits();
    request->infoPath = dialog.InfoPath();
    return true;
  };
  chooseFile_ = [tree](bool save) {
    QFileDialog dialog(tree->window(), save ? "保存扫描信息" : "打开扫描信息");
    dialog.setNameFilters({"tsscn files(*.tsscn)", "All files(*)"});
    dialog.setDefaultSuffix("tsscn");
    if (save) {
      dialog.setAcceptMode(QFileDialog::AcceptSave);  // asks before replacing a file
      dialog.selectFile("tessaly");
    } else {
      dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // An empty string stands for cancel; callers test for that and not for a separate flag.
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                   : QString();
  };
  messageBox_ = [tree](const QString& text) { QMessageBox::information(tree->window(), kProductTitle, text); };
}

// The object name set in the constructor is the lookup key, so the two strings must stay equal or
// each call would make another instance. Ownership lies with the tree through the QObject parent.
CScanCommands* CScanCommands::Of(CDeviceTreeCtrl* tree) {
  if (auto* found = tree->findChild<CScanCommands*>("CScanCommands", Qt::FindDirectChildrenOnly)) return found;
  return new CScanCommands(tree);
}

void CScanCommands::Warn(const QString& text) { tree_->Runner().Log("warning", text, 2); }

// A row with a parent counts as a partition row, a row without one as a device row. With
// deviceRowOnly a partition row is refused even though its device is known. On success *partition
// is set, to nullptr for a device row; on failure it is left unwritten, so callers initialise it.
DeviceInfo* CScanCommands::SelectedDevice(PartitionInfo** partition, bool deviceRowOnly) {
  TreeItem row = tree_->GetSelectedItem();
  const bool partitionRow = row != nullptr && tree_->GetParentItem(row) != nullptr;
  DeviceInfo* device = tree_->DeviceOfRow(row);
  PartitionInfo* part = partitionRow ? tree_->PartitionOfRow(row) : nullptr;
  if (device == nullptr || (partitionRow && (deviceRowOnly || part == nullptr))) {
    Warn("Please select correct device");
    return nullptr;
  }
  if (partition != nullptr) *partition = part;
  return device;
}

// Walks the top-level rows only and compares device pointers, not names. Gives nullptr when the
// device has no row, which callers must check.
TreeItem CScanCommands::RowOfDevice(const DeviceInfo* device) const {
  for (TreeItem row = tree_->GetRootItem(); row != nullptr; row = tree_->GetNextSiblingItem(row))
    if (tree_->DeviceOfRow(row) == device) return row;
  return nullptr;
}

// Only partitions with a nonzero origin matter here, since those are the ones a new scan discards.
// The first open one is enough to warn and refuse.
bool CScanCommands::FoundPartitionTabOpen(const DeviceInfo& device) {
  for (const PartitionInfo& p : device.partitions) {
    if (p.origin != 0 && tree_->IsPartitionOpen(&p)) {
      Warn(QString("Close the partition tabs of %1 first").arg(QString::fromStdString(device.displayName)));
      return true;
    }
  }
  return false;
}

// The checks run from the plainest reason to the device test, and the first that fails supplies
// the text. When OutputAllowed refuses and gives its own reason, that reason is kept; the fallback
// text is used only when it left none. An empty reason at the end means the path may be written.
bool CScanCommands::InfoTargetAllowed(const DeviceInfo& device, const QString& path) {
  const QFileInfo info(path);
  std::string why;
  if (info.isDir()) {
    why = "it is a folder";
  } else if (!info.absoluteDir().exists()) {
    why = "its folder does not exist";
  } else if (!OutputAllowed(S(path), SourcePaths(device), &why) && why.empty()) {
    why = "it lies on the device being read";
  }
  if (why.empty()) return true;
  const QString text = QString("Cannot write %1: %2").arg(path, QString::fromStdString(why));
  tree_->Runner().Log("error", text, 3);
  messageBox_(text);
  return false;
}

// Everything that can refuse comes before the first change to the tree or the device, so a
// cancelled dialog or a bad path leaves earlier scan results in place.
void CScanCommands::Scan() {
  TaskRunner& runner = tree_->Runner();
  if (runner.RefuseIfBusy()) return;
  PartitionInfo* partition = nullptr;
  DeviceInfo* device = SelectedDevice(&partition, false);
  if (device == nullptr) return;
  // The range: the partition's, or the whole device; never past the device's end.
  uint64_t start = partition != nullptr ? partition->startOffset : 0;
  uint64_t size = partition != nullptr ? partition->sizeBytes : device->sizeBytes;
  // The start is limited first so that the subtraction below cannot wrap. On a device of 1000
  // bytes, a partition at 900 with size 300 gives start 900 and size 100; one at 1200 gives start
  // 1000 and size 0.
  start = std::min(start, device->sizeBytes);
  size = std::min(size, device->sizeBytes - start);
  // The name is copied now because the partition it comes from may be dropped before the worker
  // logs it.
  const QString name = QString::fromStdString(partition != nullptr ? partition->name : device->displayName);
  // A new scan drops the partitions earlier scans found: none may be open.
  if (FoundPartitionTabOpen(*device)) return;

  ScanRequest request;
  if (!askScan_ || !askScan_(*device, start, size, &request)) return;
  // Both conditions are tested again because a task may have started or a partition tab been
  // opened while the dialog was up.
  if (runner.RefuseIfBusy() || FoundPartitionTabOpen(*device)) return;
  const bool continues = (request.options & ScanContinue) != 0;
  if ((request.options & ScanSaveInfo) && !InfoTargetAllowed(*device, QString::fromStdString(request.infoPath)))
    return;

  // The rows of the partitions about to go are deleted first; a found
  // partition the scan was started from goes with them.
  if (TreeItem row = RowOfDevice(device))
    while (TreeItem child = tree_->GetChildItem(row)) tree_->DeleteItem(child);
  // The pointer is dropped before the state is cleared, so the task context cannot carry a
  // partition that no longer exists. The range stays that of the partition, since start and size
  // were copied above.
  if (partition != nullptr && partition->origin != 0) partition = nullptr;
  ClearScanState(*device, continues);
  if (TreeItem row = RowOfDevice(device)) tree_->RefreshDevice(row);

  TaskContext& task = runner.Context();
  task.device = device;
  task.partition = partition;
  BringToFront(panel_);
  runner.UseScanPanel(panel_);

  // The worker outlives this function, so it captures values. A reader set later with
  // SetScanReader does not affect a scan already started.
  const std::string names = S(name);
  ReadFn read = read_;
  CDeviceTreeCtrl* tree = tree_;
  runner.StartWorker(
      [names, request, start, size, read, tree](TaskContext& context) {
        MessageSink* log = context.logWindow;
        Log(log, "Scan Partition", "Scan: " + names + ",please wait...", LogNormal);
        ScanHooks hooks;
        hooks.read = read;
        // The hook receives its context as const, so assembling works on a local copy.
        hooks.assemble = [](DeviceHandle& handle, const ScanContext& scan) {
          ScanContext copy = scan;
          AssembleScanResult(handle, copy);
        };
        // The parameter dialog asked before replacing the file.
        hooks.writeScanInfo = [](const ScanContext& scan, const std::string& path) {
          return WriteScanInfo(scan, path, true);
        };
        if (!ScanDevice(ScanContextOf(context), request.infoPath, start, size, request.options, hooks))
          return;  // the device could not be opened: said by the scan
        // A cancelled scan still returns true from ScanDevice, so the cancel word is what tells
        // the two endings apart.
        if (IsCancelRequested())
          Log(log, "Scan Partition", "Scan: " + names + " is canceled", LogNormal);
        else
          Log(log, "Scan Partition", "Scan: " + names + " completed", LogNormal);
        // What the scan reached is kept and shown, cancelled or not.
        Log(log, "Mount Partition", "Mount: " + names + " ,please wait...", LogNormal);
        // Widgets may be touched on the GUI thread only, so the worker passes this step over.
        TaskRunner::RunOnGui([tree, device = context.device] { tree->ShowPartitionsOf(device); });
        Log(log, "Mount Partition", "Mount: " + names + " completed", LogNormal);
      },
      TaskRunner::CloseWindow::None);  // the scan panel stays
}

// Accepts a device row or a partition row and needs no dialog, so one busy check is enough. The
// log lines name the device even when a partition is selected.
void CScanCommands::QuickScan() {
  TaskRunner& runner = tree_->Runner();
  if (runner.RefuseIfBusy()) return;
  PartitionInfo* partition = nullptr;
  DeviceInfo* device = SelectedDevice(&partition, false);
  if (device == nullptr) return;
  TaskContext& task = runner.Context();
  task.device = device;
  task.partition = partition;
  runner.ShowProgress("Quick Scan");
  const std::string name = device->displayName;
  CScanCommands* self = this;
  runner.StartWorker([name, device, self](TaskContext& context) {
    MessageSink* log = context.logWindow;
    Log(log, "Quick Scan", "Quick scan: " + name + ",please wait...", LogNormal);
    if (!tessaly::QuickScan(ScanContextOf(context))) return;  // not opened: said by the scan
    Log(log, "Quick Scan", "Quick scan: " + name + " completed", LogNormal);
    // The row is looked up when the update runs, not when the scan starts, so a row that has gone
    // meanwhile is simply skipped.
    TaskRunner::RunOnGui([self, device] {
      if (TreeItem row = self->RowOfDevice(device)) self->tree_->RefreshDevice(row);
    });
  });
}

// Works on a device row only, and the context's partition is cleared so none from an earlier task
// remains. The target is checked before the progress window appears, and "completed" is logged
// only when the write succeeds.
void CScanCommands::SaveScanInfo() {
  TaskRunner& runner = tree_->Runner();
  if (runner.RefuseIfBusy()) return;
  DeviceInfo* device = SelectedDevice(nullptr, true);
  if (device == nullptr) return;
  const QString path = chooseFile_ ? chooseFile_(true) : QString();
  if (path.isEmpty() || runner.RefuseIfBusy()) return;
  if (!InfoTargetAllowed(*device, path)) return;
  TaskContext& task = runner.Context();
  task.device = device;
  task.partition = nullptr;
  runner.ShowProgress("Save Scan Information");
  const std::string name = device->displayName, target = S(path);
  runner.StartWorker([name, target](TaskContext& context) {
    MessageSink* log = context.logWindow;
    Log(log, "Save scan information", "Save scan information: " + name + ",please wait...", LogNormal);
    // The file dialog asked before replacing the file.
    if (WriteScanInfo(ScanContextOf(context), target, true))
      Log(log, "Save scan information", "Save scan information: " + name + " completed", LogNormal);
  });
}

// Loads a scan information file for the selected device and refills the whole tree from the
// result. Unlike saving, no target check is needed, as the file is only read.
void CScanCommands::OpenScanInfo() {
  TaskRunner& runner = tree_->Runner();
  if (runner.RefuseIfBusy()) return;
  DeviceInfo* device = SelectedDevice(nullptr, true);
  if (device == nullptr) return;
  const QString path = chooseFile_ ? chooseFile_(false) : QString();
  if (path.isEmpty() || runner.RefuseIfBusy()) return;
  TaskContext& task = runner.Context();
  task.device = device;
  task.partition = nullptr;
  runner.ShowProgress("Open Scan Information");
  const std::string name = device->displayName, source = S(path);
  // Shared by the worker, which writes it, and the closing callback, which reads it after this
  // function has returned. It starts as NotOpened.
  auto outcome = std::make_shared<ScanInfoLoad>(ScanInfoLoad::NotOpened);
  CDeviceTreeCtrl* tree = tree_;
  // The closing callback may run after this object is gone; the pointer is then null and the
  // message is skipped.
  QPointer<CScanCommands> self(this);
  runner.StartWorker(
      [name, source, outcome, tree](TaskContext& context) {
        MessageSink* log = context.logWindow;
        Log(log, "Open scan information", "Open scan information: " + name + ",please wait...", LogNormal);
        *outcome = LoadScanInfo(ScanContextOf(context), source);
        if (*outcome == ScanInfoLoad::BadHeader)
          Log(log, "error", source + " is not a scan information file", LogError);
        if (*outcome == ScanInfoLoad::BadHeader || *outcome == ScanInfoLoad::NotOpened) return;  // nothing loaded
        TaskRunner::RunOnGui([tree] { tree->FillDeviceTree(); });
        // An outcome other than these three still refreshes the tree, but is not reported as
        // completed.
        if (*outcome == ScanInfoLoad::Complete)
          Log(log, "Open scan information", "Open scan information: " + name + " completed", LogNormal);
      },
      TaskRunner::CloseWindow::Progress,
      [self, outcome, path] {
        if (self && *outcome == ScanInfoLoad::BadHeader)
          self->messageBox_(QString("%1 is not a scan information file; nothing was loaded").arg(path));
      });
}

}  // namespace tessaly::ui

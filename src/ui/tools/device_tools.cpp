/*
 * Turns a command id into a launcher call on the selected row. The three worker tools copy the
 * dialog's answers, put the device and partition into the runner's context, open the progress
 * window and then start a lambda that works from those copies and its TaskContext. CreateRegion
 * instead runs to its end on the calling thread. ExtractFileTypes and CreateRegion refresh the
 * device's row afterwards; the other two leave the tree as it is.
 */
#include "ui/tools/device_tools.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "engine/device/region.h"
#include "engine/fs/file_tree.h"
#include "engine/output/free_space.h"
#include "engine/output/image_copy.h"
#include "engine/output/output_target.h"
#include "engine/scan/carve.h"
#include "ui/device/device_tree_ctrl.h"
#include "ui/commands/command_ids.h"
#include "ui/tools/file_type_dlg.h"
#include "ui/tools/free_space_dlg.h"
#include "ui/tools/image_dlg.h"
#include "ui/tools/region_dlg.h"

namespace tessaly::ui {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Forwards everything but the close request: the task runner closes the
// progress window itself, once, after the worker's last message.
struct KeepOpenSink final : MessageSink {
  MessageSink* window = nullptr;
  intptr_t Send(uint32_t message, uintptr_t wParam, uintptr_t lParam) override {
    if (message == WM_TASK_CLOSE) return 0;
    return SendTo(window, message, wParam, lParam);
  }
};

}  // namespace

CDeviceTools::CDeviceTools(CDeviceTreeCtrl* tree) : QObject(tree), tree_(tree) {
  runDialog_ = [](QDialog& dialog) { return dialog.exec(); };
}

// Searches direct children only, so the tools of a tree nested deeper are not picked up. The
// constructor makes the tree the QObject parent, which is why a second call finds the first call's
// object.
CDeviceTools* CDeviceTools::Of(CDeviceTreeCtrl* tree) {
  if (auto* tools = tree->findChild<CDeviceTools*>(QString(), Qt::FindDirectChildrenOnly)) return tools;
  return new CDeviceTools(tree);
}

// Has to list the same ids as the switch in Run: an id accepted here but absent there would reach
// the default branch and do nothing.
bool CDeviceTools::Serves(int id) {
  switch (id) {
    case kCmdFileTypeExtract:
    case kCmdDevFileTypeExtract:
    case kCmdExtractFreeSpace:
    case kCmdCreateImageFile:
    case kCmdDevCreateImage:
    case kCmdCreateRegion:
    case kCmdDevCreateRegion:
      return true;
    default:
      return false;
  }
}

void CDeviceTools::Run(int id) {
  const TreeItem row = tree_->GetSelectedItem();
  switch (id) {
    case kCmdFileTypeExtract:
    case kCmdDevFileTypeExtract: ExtractFileTypes(row); break;
    case kCmdExtractFreeSpace: ExtractFreeSpace(row); break;
    case kCmdCreateImageFile:
    case kCmdDevCreateImage: CreateImage(row); break;
    case kCmdCreateRegion:
    case kCmdDevCreateRegion: CreateRegion(row); break;
    default: break;
  }
}

TreeItem CDeviceTools::DeviceRow(const DeviceInfo* device) const {
  for (TreeItem row = tree_->GetRootItem(); row != nullptr; row = tree_->GetNextSiblingItem(row))
    if (tree_->DeviceOfRow(row) == device) return row;
  return nullptr;
}

// Finds the row anew from the device pointer, since a row handle kept from the launch may be stale
// by the time a worker ends. A device without a row is ignored.
void CDeviceTools::RefreshDeviceRow(const DeviceInfo* device) {
  if (TreeItem row = DeviceRow(device)) tree_->RefreshDevice(row);
}

void CDeviceTools::ExtractFileTypes(TreeItem row) {
  TaskRunner& runner = tree_->Runner();
  // Refusing comes first, before the dialog opens and before the runner's context is written, so a
  // second launch leaves the running task's context alone.
  if (runner.RefuseIfBusy()) return;
  DeviceInfo* device = tree_->DeviceOfRow(row);
  PartitionInfo* partition = tree_->PartitionOfRow(row);
  if (device == nullptr) {
    runner.Log("warning", "Please select correct device", 2);
    return;
  }
  CFileTypeDlg dialog(tree_->window());
  if (runDialog_(dialog) != QDialog::Accepted) return;
  fileTypes_ = dialog.CarvedSelection();
  extendedTypes_ = dialog.Extended();

  runner.Context().device = device;
  runner.Context().partition = partition;
  runner.ShowProgress("Scan File Type");
  // The worker captures these local copies and not the members, so it does not read this object
  // while the GUI thread may change or delete it.
  const CarvedTypeSelection selection = fileTypes_;
  const bool extended = extendedTypes_;
  const std::string name = device->displayName;
  QPointer<CDeviceTools> self(this);
  runner.StartWorker([self, selection, extended, name](TaskContext& task) {
    ScanContext context;
    context.logWindow = task.logWindow;
    context.progressWindow = task.progressWindow;
    context.device = task.device;
    context.partition = task.partition;  // a partition row carves only its range
    Log(task.logWindow, "Scan FileType", "Scan file type: " + name + ",please wait...", LogNormal);
    const CarveStatus status = CarveFileTypes(context, selection, extended);
    // The cancel flag counts even when carving returned Done, so a request that arrives at the
    // very end is still logged as canceled.
    if (status == CarveStatus::Cancelled || IsCancelRequested())
      Log(task.logWindow, "Scan FileType", "Scan file type: " + name + " is canceled", LogNormal);
    else if (status == CarveStatus::Done)
      Log(task.logWindow, "Scan FileType", "Scan file type: " + name + " completed", LogNormal);
    // The carved files' partition joins the device's rows (also after a cancel).
    const DeviceInfo* device = task.device;
    // Tree rows belong to the GUI thread, so the refresh is handed over to it. The QPointer is
    // null by then if the tools went away with their tree, and the refresh is skipped.
    TaskRunner::RunOnGui([self, device] {
      if (self) self->RefreshDeviceRow(device);
    });
  });
}

void CDeviceTools::ExtractFreeSpace(TreeItem row) {
  TaskRunner& runner = tree_->Runner();
  if (runner.RefuseIfBusy()) return;
  DeviceInfo* device = tree_->DeviceOfRow(row);
  PartitionInfo* partition = tree_->PartitionOfRow(row);
  if (device == nullptr || partition == nullptr) {
    runner.Log("warning", "Please select correct partition ", 2);
    return;
  }
  CFreeSpaceDlg dialog(tree_->window());
  if (runDialog_(dialog) != QDialog::Accepted) return;
  const std::string path = dialog.Path().toStdString();
  const uint8_t mode = dialog.Mode();

  runner.Context().device = device;
  runner.Context().partition = partition;
  runner.ShowProgress("Extract free space");
  const std::string names = device->displayName + ": " + partition->name;
  runner.StartWorker([path, mode, names](TaskContext& task) {
    MountContext context;
    // Assigning through the base reference copies just the TaskContext part; what MountContext
    // adds keeps the values from its own construction.
    static_cast<TaskContext&>(context) = task;
    Log(task.logWindow, "free space", "Extract: " + names + " free space ,please wait...", LogNormal);
    FreeSpaceStats stats;
    // The save dialog has asked before replacing an existing file; the
    // output check still refuses a place on the device being read.
    const bool ok = tessaly::ExtractFreeSpace(context, path, mode, true, &stats);
    if (!ok)
      Log(task.logWindow, "error", "Extract: " + names + "  free space failed", LogError);
    else if (stats.cancelled || IsCancelRequested())
      Log(task.logWindow, "free space", "Extract: " + names + " free space is canceled", LogNormal);
    else
      Log(task.logWindow, "free space", "Extract: " + names + " free space completed", LogNormal);
  });
}

void CDeviceTools::CreateImage(TreeItem row) {
  TaskRunner& runner = tree_->Runner();
  if (runner.RefuseIfBusy()) return;
  DeviceInfo* device = tree_->DeviceOfRow(row);
  PartitionInfo* partition = tree_->PartitionOfRow(row);
  // Having no row at all is allowed: the dialog then opens with an empty source to be chosen
  // there. Only a row that resolves to no device is refused.
  if (row != nullptr && device == nullptr) {
    runner.Log("warning", "Please select correct device", 2);
    return;
  }
  CImageDlg dialog(*tree_->Devices(), tree_->window());
  if (device != nullptr) dialog.SetSource(PickedRangeOf(*device, partition));
  if (runDialog_(dialog) != QDialog::Accepted) return;
  // The request is a copy, so the map path can be changed here. For a block device target
  // /dev/sdb, fileName() gives sdb and the map becomes sdb.badsectors in the home folder.
  BackupRequest request = dialog.Request();
  // A disk cannot hold the bad-sector map beside itself: it goes to the
  // home folder under the disk's name.
  if (OutputIsBlockDevice(request.targetPath))
    request.badSectorMapPath =
        QDir::home().filePath(QFileInfo(Q(request.targetPath)).fileName() + ".badsectors").toStdString();

  runner.Context().device = request.sourceDevice;
  // The other workers store a partition in this same context; it is cleared here because the
  // request already carries the byte range.
  runner.Context().partition = nullptr;
  runner.ShowProgress("Create Backup");
  runner.StartWorker([request](TaskContext& task) {
    // The sink lives on the worker's stack and is passed by pointer, which works because
    // RunBackupTask is called directly within its scope.
    KeepOpenSink progress;
    progress.window = task.progressWindow;
    RunBackupTask(request, task.logWindow, &progress);
  });
}

void CDeviceTools::CreateRegion(TreeItem row) {
  TaskRunner& runner = tree_->Runner();
  // The region reads the device on this thread: never beside a worker.
  if (runner.RefuseIfBusy()) return;
  // Only a top-level row counts. A partition row has a parent, so it ends in the warning although
  // its device could be resolved.
  DeviceInfo* device = row != nullptr && tree_->GetParentItem(row) == nullptr ? tree_->DeviceOfRow(row) : nullptr;
  if (device == nullptr) {
    runner.Log("warning", "Please select correct device", 2);
    return;
  }
  CRegionDlg dialog(device->sizeBytes, static_cast<uint32_t>(device->sectorSize), tree_->window());
  if (runDialog_(dialog) != QDialog::Accepted) return;
  // The tessaly:: prefix is needed, since the plain name would find this member function first.
  if (!tessaly::CreateRegion(*device, dialog.Start(), dialog.Size(), runner.LogSink())) {
    runner.Log("error", QString("Create Region: %1 failed").arg(Q(device->displayName)), 3);
    return;
  }
  tree_->RefreshDevice(row);
}

}  // namespace tessaly::ui

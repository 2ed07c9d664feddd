// Statistics and saving of a partition tab's chosen entries.
#include <QMessageBox>
#include <QWidget>

#include "engine/output/volume_output.h"
#include "engine/text/size_text.h"
#include "ui/filelist/right_list_ctrl.h"
#include "ui/commands/command_ids.h"
#include "ui/partition/chosen_entries.h"
#include "ui/partition/directory_tree_ctrl.h"
#include "ui/partition/partition_actions.h"
#include "ui/save/file_save_dlg.h"
#include "ui/save/save_report_dlg.h"
#include "ui/save/save_summary.h"

namespace tessaly::ui {

namespace {
std::string S(const QString& text) { return text.toStdString(); }

std::vector<NodeRef> NodesOf(const std::vector<ChosenEntry>& chosen) {
  std::vector<NodeRef> nodes;
  nodes.reserve(chosen.size());
  for (const ChosenEntry& entry : chosen) nodes.push_back(entry.node);
  return nodes;
}
}  // namespace

// Counts the chosen nodes on the calling thread, without a worker, and shows the totals even when
// the choice is empty. The false tells ChooseEntries that nothing is going to be saved.
void CPartitionActions::ShowStatistics(int commandId) {
  if (tree_ == nullptr || !mounted_->mounted) return;
  const std::vector<ChosenEntry> chosen = ChooseEntries(commandId, false, *tree_, list_);
  const NodeCount count = CountNodes(mounted_->volume, NodesOf(chosen));
  const QString text = QString("大小: %1  文件夹: %2  文件: %3")
                           .arg(QString::fromStdString(SizeText(count.bytes)))
                           .arg(QString::number(count.folders))
                           .arg(QString::number(count.files));
  if (infoBox_)
    infoBox_("统计结果", text);
  else
    QMessageBox::information(host_->window(), "统计结果", text);
}

// Runs on the GUI thread as the final call of a save. A function set through SetSaveReport
// replaces the window entirely.
void CPartitionActions::ShowSaveReport(const SaveSummary& summary) {
  if (saveReport_) {
    saveReport_(summary);
    return;
  }
  // Not modal: the user may look at the log or go on browsing meanwhile.
  auto* dialog = new CSaveReportDlg(summary, host_->window());
  // show() returns at once, so the dialog has to live on the heap; with this attribute closing it
  // also frees it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

void CPartitionActions::UncheckSaved(const ChosenEntry& entry) {
  if (tree_ != nullptr) UncheckEntry(entry, *tree_, list_);
}

// Collects the choice and the dialog's answers on the GUI thread, then hands the saving to a
// worker. The early returns come before StartWorker, so a refusal, an empty choice or a cancelled
// dialog starts nothing.
void CPartitionActions::SaveEntries(int commandId) {
  if (tree_ == nullptr || runner_.RefuseIfBusy()) return;
  MountedPartition& m = *mounted_;
  std::vector<ChosenEntry> chosen;
  // An unmounted volume leaves the list empty and so ends in the same warning as an empty choice.
  if (m.mounted) chosen = ChooseEntries(commandId, true, *tree_, list_);
  if (chosen.empty()) {
    runner_.Log("warning", "Please select the files to save", 2);
    return;
  }
  uint8_t bits = 0;
  QString folder;
  // Both branches answer through bits and folder: the replacement gets pointers, the built-in
  // lambda captures them by reference and is called on the spot.
  const bool accepted = saveDialog_ ? saveDialog_(&bits, &folder) : [&] {
    CFileSaveDlg dialog(host_->window());
    if (dialog.exec() != QDialog::Accepted) return false;
    bits = dialog.OptionBits();
    folder = dialog.TargetFolder();
    return true;
  }();
  if (!accepted || folder.isEmpty()) return;
  // The save dialog owns bits 0 and 1 of the settings byte; they are the save options.
  m.volume.filter.settingsByte = static_cast<uint8_t>((m.volume.filter.settingsByte & ~0x03) | (bits & 0x03));
  m.targetFolder = S(folder);
  // 1 for the two commands on checked rows, 0 for those on the selected row.
  m.saveMode = commandId == kCmdTreeSaveChecked || commandId == kCmdListSaveChecked ? 1 : 0;
  // Assigns only the TaskContext part; whatever the volume's context adds to it stays. It comes
  // before the target check, which is handed the volume.
  static_cast<TaskContext&>(m.volume.context) = runner_.Context();
  if (TargetOnSourceDevice(m.volume, m.targetFolder)) {
    runner_.Log("error", QString("Save file: %1 lies on the device being read").arg(folder), 3);
    return;
  }

  runner_.ShowSaveProgress();
  // The names are taken as plain strings here, so the worker need not go back to the tab for them.
  const std::string partitionName = S(PartitionName());
  const std::string deviceName = S(DeviceName());
  // Filled by the worker, shown on the GUI thread once it is done.
  auto summary = std::make_shared<SaveSummary>();
  summary->targetFolder = folder;
  // Stays false when the device cannot be opened, and the final call then shows no report.
  auto opened = std::make_shared<bool>(false);
  runner_.StartWorker(
      [this, chosen = std::move(chosen), partitionName, deviceName, summary, opened](TaskContext&) {
        MountedPartition& mp = *mounted_;
        MountedVolume& volume = mp.volume;
        MessageSink* log = volume.context.logWindow;
        Log(log, "Save File", "Save file: " + partitionName + ",please wait...", LogNormal);
        // One open failure is reported once, not once per entry.
        DeviceHandle handle{volume.context.device};
        if (volume.context.device == nullptr || !OpenDevice(handle)) {
          LogOpenFailure(log, "error", deviceName, LogError);
          return;
        }
        // The open was only a trial: the handle is closed before the first SaveNode, which is
        // given the volume and not this handle.
        CloseDevice(handle);
        *opened = true;
        const uint64_t total = TotalBytes(volume, NodesOf(chosen));
        // The dialog is looked up inside the call, on the GUI thread, and may be null by then.
        TaskRunner::RunOnGui([this, total] {
          if (CSaveFileProgessDlg* dialog = runner_.SaveProgressDialog()) dialog->SetTotalBytes(total);
        });
        SaveReport report;
        report.onItem = [](const SaveItem&) {};  // the engine logs what failed
        for (const ChosenEntry& entry : chosen) {
          SaveNode(volume, entry.node, mp.targetFolder, volume.filter.settingsByte, report);
          // Posted, not waited for: a save of many checked rows does not stall on
          // the GUI thread; a call for a tab closed meanwhile is dropped.
          QMetaObject::invokeMethod(this, [this, entry] { UncheckSaved(entry); }, Qt::QueuedConnection);
        }
        volume.context.visited.clear();
        summary->Add(report);
        // Keeps a cancel already recorded and otherwise takes it from the request flag.
        summary->cancelled = summary->cancelled || IsCancelRequested();
        Log(log, "Save File", "Save file: " + partitionName + " completed", LogNormal);
        Log(log, "Save File", SaveSummaryText(*summary).toStdString(), summary->failed > 0 ? LogWarning : LogGood);
      },
      TaskRunner::CloseWindow::SaveProgress, [this, summary, opened] {
        if (*opened) ShowSaveReport(*summary);
      });
}

}  // namespace tessaly::ui

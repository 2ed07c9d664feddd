// CPartitionActions: the operations of one partition tab, apart from its
// panes: analyse and mount, reload, filter, save, statistics, and fetching a
// file for the hex view or the preview. It owns the tab's mounted volume and
// the task runner of its workers; the directory tree and the file list show
// the volume and hand their menu commands here.
//
// Launchers run on the GUI thread; a worker touches the windows only through
// messages and through one final call run on the GUI thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "engine/device/device_info.h"
#include "ui/partition/mounted_partition.h"
#include "ui/task/task_runner.h"

class QWidget;

namespace tessaly::ui {

class CDirectoryTreeCtrl;
class CTessalyRightListCtrl;
struct ChosenEntry;
struct FilterDialogValues;
struct SaveSummary;

class CPartitionActions : public QObject {
  Q_OBJECT
 public:
  // `host` is the tab: dialogs open over its window.
  explicit CPartitionActions(QWidget* host);
  ~CPartitionActions() override;

  // The panes that show the volume; their menus' commands come here.
  void SetPanes(CDirectoryTreeCtrl* tree, CTessalyRightListCtrl* list);
  CDirectoryTreeCtrl* DirectoryTree() const { return tree_; }
  CTessalyRightListCtrl* FileList() const { return list_; }

  TaskRunner& Runner() { return runner_; }
  void SetLogWindow(QObject* window) { runner_.SetLogWindow(window); }
  MountedPartition& Mounted() { return *mounted_; }
  void SetPartition(DeviceInfo* device, PartitionInfo* partition);

  void StartAnalysis();  // analyse and mount; FAT32/FAT16 ask the expand-detail dialog first
  void Reload();         // "重新载入"
  void ApplyFilter(const FilterDialogValues& values);
  void SaveEntries(int commandId);     // 32797, 32799 (tree), 32852, 32854 (list)
  void ShowStatistics(int commandId);  // 32783, 32784 (tree), 32785, 32786 (list)
  void ViewFile(bool preview);         // 32796 hex view, 32798 preview of the list's selected file
  void RunPartitionCommand(int id);
  void CheckAll(int state);  // "全选" / "取消全选"

  // Replaceable modal steps, so tests need no modal loop.
  // The expand-detail dialog: 0 or 1, or -1 when cancelled.
  void SetFatLoopAsker(std::function<int()> ask) { askFatLoop_ = std::move(ask); }
  // The save dialog: true on OK with the option bits (0 and 1) and the folder.
  void SetSaveDialog(std::function<bool(uint8_t*, QString*)> dialog) { saveDialog_ = std::move(dialog); }
  // Shows a file's bytes: hex view, or the preview when `preview`.
  void SetFileViewer(std::function<void(QByteArray, const QString&, bool)> viewer) { viewer_ = std::move(viewer); }
  // What is shown when a save ends (the save report window by default).
  void SetSaveReport(std::function<void(const SaveSummary&)> show) { saveReport_ = std::move(show); }
  void SetInfoBox(std::function<void(const QString&, const QString&)> box) { infoBox_ = std::move(box); }

 private:
  QString DeviceName() const;
  QString PartitionName() const;
  // Empties both panes (before the tree they show changes), or refills them.
  void RefillPanes();
  void UncheckSaved(const ChosenEntry& entry);
  void ShowSaveReport(const SaveSummary& summary);

  QWidget* host_;
  TaskRunner runner_;
  std::unique_ptr<MountedPartition> mounted_;
  CDirectoryTreeCtrl* tree_ = nullptr;
  CTessalyRightListCtrl* list_ = nullptr;
  std::function<int()> askFatLoop_;
  std::function<bool(uint8_t*, QString*)> saveDialog_;
  std::function<void(QByteArray, const QString&, bool)> viewer_;
  std::function<void(const QString&, const QString&)> infoBox_;
  std::function<void(const SaveSummary&)> saveReport_;

 signals:
  // An analysis begins: the partition's tree and its filter start afresh.
  void AnalysisStarted();
};

}  // namespace tessaly::ui

// CTessalyLeftTreeCtrl: the left tree of every tab. On the "HardWare Device"
// tab it is the device tree (devices with their partitions, regions and scan
// results) and drives the properties list; on a partition tab it is the
// directory tree of the mounted partition. It owns the TaskContext and the
// launchers of long operations.
#pragma once

#include <QStringList>

#include <QByteArray>

#include <functional>
#include <memory>
#include <vector>

#include "engine/device/device_info.h"
#include "ui/controls/tree_list_ctrl.h"
#include "ui/task/task_runner.h"

class QMenu;

namespace tessaly::ui {

class CTessalyRightListCtrl;
struct FilterDialogValues;
struct MountedPartition;

enum class LeftTreeMode { DeviceTree, DirectoryTree };

class CTessalyLeftTreeCtrl : public CTessalyCtrlCtrl {
  Q_OBJECT
 public:
  CTessalyLeftTreeCtrl(LeftTreeMode mode, DeviceList* devices, QWidget* parent = nullptr);
  ~CTessalyLeftTreeCtrl() override;

  LeftTreeMode Mode() const { return mode_; }
  TaskRunner& Runner() { return runner_; }
  void SetLogWindow(QObject* window) { runner_.SetLogWindow(window); }
  void SetPropertiesList(CTessalyCtrlCtrl* list) { properties_ = list; }
  // Tells whether a partition has a tab open (its tab must not be opened
  // twice, nor its record removed under it).
  void SetOpenPartitionQuery(std::function<bool(const PartitionInfo*)> query) { isOpen_ = std::move(query); }
  // Shows a message box; replaceable so tests need no modal loop.
  void SetMessageBox(std::function<void(const QString&)> box) { messageBox_ = std::move(box); }

  // Device tree.
  void FillDeviceTree();
  void AddPartitionRows(TreeItem deviceRow, const DeviceInfo& device);
  void RefreshDevice(TreeItem row);
  void DeleteScanInfo(TreeItem row);
  void DeleteRegionImageOrRaid(TreeItem row);
  void OpenImageFiles(const QStringList& paths);
  void OpenImageFilesWithDialog();
  void AddToRaidNotice();
  void FillProperties(TreeItem row);
  QMenu* MakeDeviceMenu(TreeItem row);
  void RunDeviceCommand(int id);
  void OpenPartitionTab(TreeItem row);

  // Directory tree: the partition row as root.
  void InsertPartitionRoot(const QString& partitionName);

  // Directory tree of a partition tab (left_tree_directory.cpp).
  void SetFileList(CTessalyRightListCtrl* list);
  CTessalyRightListCtrl* FileList() const { return fileList_; }
  MountedPartition& Mounted() { return *mounted_; }
  void SetPartition(DeviceInfo* device, PartitionInfo* partition);
  void FillDirectoryTree();      // the top folders below the root row, then the first one shown
  void ExpandFolderRow(TreeItem row);  // lazy expansion: the row's child folders
  void ShowFolder(TreeItem row);       // the selection changed to `row`
  const void* NodeOfRow(TreeItem row) const;
  QMenu* MakeDirectoryMenu(TreeItem row);  // menu 143; nullptr on the root row
  void CheckAll(int state);  // "全选" / "取消全选"

  // Launchers and workers of a partition tab (partition_tasks.cpp).
  void StartAnalysis();  // analyse and mount; FAT32/FAT16 ask the expand-detail dialog first
  void Reload();         // "重新载入"
  void ApplyFilter(const FilterDialogValues& values);
  void SaveEntries(int commandId);   // 32797, 32799 (tree), 32852, 32854 (list)
  void ShowStatistics(int commandId);  // 32783, 32784 (tree), 32785, 32786 (list)
  void ViewFile(bool preview);       // 32796 hex view, 32798 preview of the list's selected file
  void RunPartitionCommand(int id);

  // Replaceable modal steps, so tests need no modal loop.
  // The expand-detail dialog: 0 or 1, or -1 when cancelled.
  void SetFatLoopAsker(std::function<int()> ask) { askFatLoop_ = std::move(ask); }
  // The save dialog: true on OK with the option bits (0 and 1) and the folder.
  void SetSaveDialog(std::function<bool(uint8_t*, QString*)> dialog) { saveDialog_ = std::move(dialog); }
  // Shows a file's bytes: hex view, or the preview when `preview`.
  void SetFileViewer(std::function<void(QByteArray, const QString&, bool)> viewer) { viewer_ = std::move(viewer); }
  void SetInfoBox(std::function<void(const QString&, const QString&)> box) { infoBox_ = std::move(box); }

  DeviceInfo* DeviceOfRow(TreeItem row);  // by display name and serial number
  PartitionInfo* PartitionOfRow(TreeItem row);

 signals:
  // A partition row was double-clicked and may get its tab.
  void PartitionTabRequested(const QString& title, DeviceInfo* device, PartitionInfo* partition);

 protected:
  void OnLButtonUp(const QPoint& point) override;
  void OnRButtonUp(const QPoint& point) override;
  void OnLButtonDblClk(const QPoint& point) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool AnyOpenTabOn(const DeviceInfo& device) const;
  // Entries a command works on: the node and the row it came from.
  struct ChosenEntry {
    const void* node = nullptr;
    TreeItem treeRow = nullptr;
    int listRow = -1;
  };
  std::vector<ChosenEntry> ChooseEntries(int commandId, bool forSaving);
  void UncheckEntry(const ChosenEntry& entry);
  QString DeviceName() const;
  QString PartitionName() const;

  LeftTreeMode mode_;
  DeviceList* devices_;
  TaskRunner runner_;
  CTessalyCtrlCtrl* properties_ = nullptr;
  std::function<bool(const PartitionInfo*)> isOpen_;
  std::function<void(const QString&)> messageBox_;
  // Partition tab only.
  std::unique_ptr<MountedPartition> mounted_;
  CTessalyRightListCtrl* fileList_ = nullptr;
  std::function<int()> askFatLoop_;
  std::function<bool(uint8_t*, QString*)> saveDialog_;
  std::function<void(QByteArray, const QString&, bool)> viewer_;
  std::function<void(const QString&, const QString&)> infoBox_;
};

// The device properties list ("属性" page): with two columns, each takes half
// the width on every resize.
class CDevicePropertiesList : public CTessalyCtrlCtrl {
  Q_OBJECT
 public:
  using CTessalyCtrlCtrl::CTessalyCtrlCtrl;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// The properties list before any selection.
void FillDefaultProperties(CTessalyCtrlCtrl* list);
void SetupPropertiesList(CTessalyCtrlCtrl* list);

}  // namespace tessaly::ui

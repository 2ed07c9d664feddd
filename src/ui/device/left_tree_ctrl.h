// CTessalyLeftTreeCtrl: the left tree of every tab. On the "HardWare Device"
// tab it is the device tree (devices with their partitions, regions and scan
// results) and drives the properties list; on a partition tab it is the
// directory tree of the mounted partition. It owns the TaskContext and the
// launchers of long operations.
#pragma once

#include <QStringList>

#include <functional>
#include <vector>

#include "engine/device/device_info.h"
#include "ui/controls/tree_list_ctrl.h"
#include "ui/task/task_runner.h"

class QMenu;

namespace tessaly::ui {

enum class LeftTreeMode { DeviceTree, DirectoryTree };

class CTessalyLeftTreeCtrl : public CTessalyCtrlCtrl {
  Q_OBJECT
 public:
  CTessalyLeftTreeCtrl(LeftTreeMode mode, DeviceList* devices, QWidget* parent = nullptr);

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

  LeftTreeMode mode_;
  DeviceList* devices_;
  TaskRunner runner_;
  CTessalyCtrlCtrl* properties_ = nullptr;
  std::function<bool(const PartitionInfo*)> isOpen_;
  std::function<void(const QString&)> messageBox_;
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

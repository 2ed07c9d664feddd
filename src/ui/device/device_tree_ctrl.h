// CDeviceTreeCtrl: the left pane of the "HardWare Device" tab. One row per
// device of the main window's device list with its partitions, regions and
// scan results below; the selection drives the properties list, a right
// click the device menu, a double-click opens a partition tab. Every row
// carries its DeviceInfo* or PartitionInfo* as item data.
#pragma once

#include <QStringList>

#include <functional>

#include "engine/device/device_info.h"
#include "ui/controls/tree_list_ctrl.h"
#include "ui/task/task_runner.h"

class QMenu;

namespace tessaly::ui {

class CDeviceTreeCtrl : public CTessalyCtrlCtrl {
  Q_OBJECT
 public:
  explicit CDeviceTreeCtrl(DeviceList* devices, QWidget* parent = nullptr);
  ~CDeviceTreeCtrl() override;

  TaskRunner& Runner() { return runner_; }
  DeviceList* Devices() const { return devices_; }
  void SetLogWindow(QObject* window) { runner_.SetLogWindow(window); }
  void SetPropertiesList(CTessalyCtrlCtrl* list) { properties_ = list; }
  // Tells whether a partition has a tab open (its tab must not be opened
  // twice, nor its record removed under it).
  void SetOpenPartitionQuery(std::function<bool(const PartitionInfo*)> query) { isOpen_ = std::move(query); }
  bool IsPartitionOpen(const PartitionInfo* partition) const { return isOpen_ && isOpen_(partition); }
  // Shows a message box; replaceable so tests need no modal loop.
  void SetMessageBox(std::function<void(const QString&)> box) { messageBox_ = std::move(box); }

  void FillDeviceTree();
  void AddPartitionRows(TreeItem deviceRow, DeviceInfo& device);
  void RefreshDevice(TreeItem row);
  void DeleteScanInfo(TreeItem row);
  void DeleteRegionImageOrRaid(TreeItem row);
  void OpenImageFiles(const QStringList& paths);
  void OpenImageFilesWithDialog();
  // "增加到RAID": asks for the row's device to become a RAID member.
  void AddToRaid(TreeItem row);
  void FillProperties(TreeItem row);
  QMenu* MakeDeviceMenu(TreeItem row);
  void RunDeviceCommand(int id);
  void OpenPartitionTab(TreeItem row);

  // The records a row stands for: a device row gives its device and no
  // partition; a partition row its partition and the device above it.
  DeviceInfo* DeviceOfRow(TreeItem row) const;
  PartitionInfo* PartitionOfRow(TreeItem row) const;

 signals:
  // A partition row was double-clicked and may get its tab.
  void PartitionTabRequested(const QString& title, DeviceInfo* device, PartitionInfo* partition);
  // A device row asks to join the RAID form's member list.
  void AddToRaidRequested(DeviceInfo* device);
  // A device record is about to be removed from the device list.
  void DeviceRemoving(DeviceInfo* device);

 protected:
  void OnLButtonUp(const QPoint& point) override;
  void OnRButtonUp(const QPoint& point) override;
  void OnLButtonDblClk(const QPoint& point) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool AnyOpenTabOn(const DeviceInfo& device) const;
  // Makes the row's records the task context's device and partition (none
  // when the row stands for none); returns the device.
  DeviceInfo* SelectRecords(TreeItem row);

  DeviceList* devices_;
  TaskRunner runner_;
  CTessalyCtrlCtrl* properties_ = nullptr;
  std::function<bool(const PartitionInfo*)> isOpen_;
  std::function<void(const QString&)> messageBox_;
};

}  // namespace tessaly::ui

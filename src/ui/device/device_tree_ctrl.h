// CDeviceTreeCtrl: the left pane of the "HardWare Device" tab. One row per
// device of the main window's device list with its partitions, regions and
// scan results below; the selection drives the properties list, a right
// click the device menu, a double-click opens a partition tab. Every row
// carries a key into the tree's own table of device and partition records
// (device_row_table.h); the table forgets a key when its row goes.
#pragma once

#include <QStringList>

#include <functional>
#include <map>
#include <vector>

#include "engine/device/device_info.h"
#include "ui/commands/command_table.h"
#include "ui/controls/tree_list_ctrl.h"
#include "ui/device/device_row_table.h"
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
  // The menu's commands served elsewhere (scanning, the device tools): their
  // owner hands them in; a command without a handler shows disabled.
  void SetCommandHandler(int id, std::function<void()> handler) { commands_.Set(id, std::move(handler)); }

  // Every device row with its partition rows, the tree emptied first. Called
  // where no worker appends to a partition list (or the worker waits for it).
  void FillDeviceTree();
  // The same for the operator's "刷新": a list a running worker is growing is
  // not walked; its rows show what they showed.
  void RefillDeviceTree();
  // A device row (with its partition rows) after the last one: for a device
  // just appended to the list.
  void AddDeviceRow(DeviceInfo& device);
  // Brings a device row's partition rows in line with the device's list:
  // new records get a row at their place, rows of records gone are removed.
  void AddPartitionRows(TreeItem deviceRow, DeviceInfo& device);
  // The same for the row of `device` (a job's end: what it found appears).
  void ShowPartitionsOf(DeviceInfo* device);
  TreeItem RowOfDevice(const DeviceInfo* device) const;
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
  // The partitions that get rows, in row order.
  static std::vector<PartitionInfo*> PartitionRowOrder(DeviceInfo& device);
  void SetPartitionRowTexts(TreeItem row, const PartitionInfo& partition);
  void ForgetKeys(TreeItem row);
  // Makes the row's records the task context's device and partition (none
  // when the row stands for none); returns the device.
  DeviceInfo* SelectRecords(TreeItem row);

  DeviceList* devices_;
  TaskRunner runner_;
  CTessalyCtrlCtrl* properties_ = nullptr;
  std::function<bool(const PartitionInfo*)> isOpen_;
  std::function<void(const QString&)> messageBox_;
  CommandTable commands_;
  DeviceRowTable rows_;  // what the rows' keys stand for
  // The partition records each device's rows show, in row order.
  std::map<const DeviceInfo*, std::vector<PartitionInfo*>> shown_;
  bool listsQuiet_ = true;  // false: a worker may be appending to a partition list
};

}  // namespace tessaly::ui

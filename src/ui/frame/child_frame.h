// CChildFrame: the content of one tab, split into a left tree and a right
// view. The "HardWare Device" tab shows the device tree beside a tab strip
// with the properties list ("属性") and the scan panel ("扫描"); a partition
// tab shows the directory tree beside the file list, with the actions that
// mount, filter, save and view its files.
#pragma once

#include <QSplitter>

#include "engine/device/device_info.h"

class QTabWidget;

namespace tessaly::ui {

class CTessalyCtrlCtrl;
class CDeviceTreeCtrl;
class CDirectoryTreeCtrl;
class CPartitionActions;
class CTessalyRightListCtrl;
class CScanDlg;

class CChildFrame : public QSplitter {
  Q_OBJECT
 public:
  // A device tab when `partition` is null.
  CChildFrame(DeviceList* devices, const QString& title, PartitionInfo* partition, QWidget* parent = nullptr);

  // The left pane: the device tree or the directory tree.
  CTessalyCtrlCtrl* LeftTree() const;
  CDeviceTreeCtrl* DeviceTree() const { return deviceTree_; }          // device tab only
  CDirectoryTreeCtrl* DirectoryTree() const { return directoryTree_; }  // partition tab only
  CPartitionActions* Actions() const { return actions_; }              // partition tab only
  CTessalyCtrlCtrl* PropertiesList() const { return properties_; }
  CScanDlg* ScanPanel() const { return scan_; }
  QTabWidget* RightTabs() const { return rightTabs_; }
  CTessalyRightListCtrl* FileList() const { return fileList_; }
  PartitionInfo* Partition() const { return partition_; }

 private:
  CDeviceTreeCtrl* deviceTree_ = nullptr;
  CDirectoryTreeCtrl* directoryTree_ = nullptr;
  CPartitionActions* actions_ = nullptr;
  QTabWidget* rightTabs_ = nullptr;
  CTessalyCtrlCtrl* properties_ = nullptr;
  CScanDlg* scan_ = nullptr;
  CTessalyRightListCtrl* fileList_ = nullptr;
  PartitionInfo* partition_ = nullptr;
};

}  // namespace tessaly::ui

#include "ui/frame/child_frame.h"

#include <QTabWidget>

#include "ui/device/device_properties_list.h"
#include "ui/device/device_tree_ctrl.h"
#include "ui/filelist/right_list_ctrl.h"
#include "ui/partition/directory_tree_ctrl.h"
#include "ui/partition/partition_actions.h"
#include "ui/task/scan_dlg.h"

namespace tessaly::ui {

CChildFrame::CChildFrame(DeviceList* devices, const QString& title, PartitionInfo* partition, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), partition_(partition) {
  setChildrenCollapsible(false);
  if (partition == nullptr) {
    deviceTree_ = new CDeviceTreeCtrl(devices, this);
    rightTabs_ = new QTabWidget(this);
    properties_ = new CDevicePropertiesList(rightTabs_);
    SetupPropertiesList(properties_);
    scan_ = new CScanDlg(rightTabs_);
    rightTabs_->addTab(properties_, "属性");
    rightTabs_->addTab(scan_, "扫描");
    deviceTree_->SetPropertiesList(properties_);
    addWidget(deviceTree_);
    addWidget(rightTabs_);
  } else {
    directoryTree_ = new CDirectoryTreeCtrl(this);
    directoryTree_->InsertPartitionRoot(title);
    fileList_ = new CTessalyRightListCtrl(this);
    addWidget(directoryTree_);
    addWidget(fileList_);
    // A wider window widens the file list (its name column), not the tree.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    // Made after the panes, so it goes after them: they show its volume to the end.
    actions_ = new CPartitionActions(this);
    actions_->SetPanes(directoryTree_, fileList_);
  }
  setSizes({400, 500});
}

CTessalyCtrlCtrl* CChildFrame::LeftTree() const {
  if (deviceTree_ != nullptr) return deviceTree_;
  return directoryTree_;
}

}  // namespace tessaly::ui

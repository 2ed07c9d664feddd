#include "ui/frame/child_frame.h"

#include <QTabWidget>

#include "ui/device/left_tree_ctrl.h"
#include "ui/filelist/right_list_ctrl.h"
#include "ui/task/scan_dlg.h"

namespace tessaly::ui {

CChildFrame::CChildFrame(DeviceList* devices, const QString& title, PartitionInfo* partition, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), partition_(partition) {
  setChildrenCollapsible(false);
  if (partition == nullptr) {
    left_ = new CTessalyLeftTreeCtrl(LeftTreeMode::DeviceTree, devices, this);
    rightTabs_ = new QTabWidget(this);
    properties_ = new CDevicePropertiesList(rightTabs_);
    SetupPropertiesList(properties_);
    scan_ = new CScanDlg(rightTabs_);
    rightTabs_->addTab(properties_, "属性");
    rightTabs_->addTab(scan_, "扫描");
    left_->SetPropertiesList(properties_);
    addWidget(left_);
    addWidget(rightTabs_);
  } else {
    left_ = new CTessalyLeftTreeCtrl(LeftTreeMode::DirectoryTree, devices, this);
    left_->InsertPartitionRoot(title);
    fileList_ = new CTessalyRightListCtrl(this);
    left_->SetFileList(fileList_);
    addWidget(left_);
    addWidget(fileList_);
  }
  setSizes({400, 500});
}

}  // namespace tessaly::ui

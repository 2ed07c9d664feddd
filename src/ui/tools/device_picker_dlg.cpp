/*
 * Lists devices with their partitions as child rows and turns the chosen row into a PickedRange.
 * The constructor stores raw pointers to the caller's DeviceInfo and PartitionInfo objects in the
 * item data; Picked reads them back from the current row and hands them to PickedRangeOf. The
 * caller's list therefore has to stay in place, without reallocation, while the dialog or a range
 * taken from it is in use.
 */
#include "ui/tools/device_picker_dlg.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/text/size_text.h"

namespace tessaly::ui {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
QString SizeQ(uint64_t bytes) { return Q(SizeText(bytes)); }
constexpr int kDeviceRole = Qt::UserRole + 1;
constexpr int kPartitionRole = Qt::UserRole + 2;
}  // namespace

// A null partition means the whole device, with start left at its default 0. A partition at byte
// 1048576 with 4096 bytes gives start 1048576 and size 4096.
PickedRange PickedRangeOf(DeviceInfo& device, const PartitionInfo* partition) {
  PickedRange range;
  range.device = &device;
  range.path = Q(device.path);
  if (partition == nullptr) {
    range.size = device.sizeBytes;
    range.description =
        QString("%1 ,start position: %2 size: %3").arg(Q(device.displayName), SizeQ(0), SizeQ(range.size));
  } else {
    range.start = partition->startOffset;
    range.size = partition->sizeBytes;
    // The multi-argument arg() fills the markers in one pass, so a name that itself contains %1 is
    // not substituted again.
    range.description = QString("%1 , %2 ,start position: %3 size: %4")
                            .arg(Q(device.displayName), Q(partition->name), SizeQ(range.start), SizeQ(range.size));
  }
  return range;
}

CDevicePickerDlg::CDevicePickerDlg(DeviceList& devices, QWidget* parent) : QDialog(parent) {
  setWindowTitle("设备状态");
  tree_ = new QTreeWidget(this);
  tree_->setHeaderLabels({"设备/硬盘", "标签", "文件系统", "开始", "大小"});
  for (DeviceInfo& device : devices) {
    auto* row = new QTreeWidgetItem(
        tree_, {Q(device.displayName), Q(device.serialNumber), Q(device.path), "0", SizeQ(device.sizeBytes)});
    row->setData(0, kDeviceRole, QVariant::fromValue(static_cast<void*>(&device)));
    for (PartitionInfo& partition : device.partitions) {
      auto* child = new QTreeWidgetItem(row, {Q(partition.name), Q(partition.label), Q(partition.fsName),
                                              SizeQ(partition.startOffset), SizeQ(partition.sizeBytes)});
      child->setData(0, kDeviceRole, QVariant::fromValue(static_cast<void*>(&device)));
      // Device rows lack this role, so it reads back as null there and Picked reports the whole
      // device.
      child->setData(0, kPartitionRole, QVariant::fromValue(static_cast<void*>(&partition)));
    }
  }
  tree_->expandAll();
  tree_->header()->resizeSection(0, 260);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("确定", QDialogButtonBox::AcceptRole);
  buttons->addButton("取消", QDialogButtonBox::RejectRole);
  // Without a current row Picked would have nothing to return, so OK leaves the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (tree_->currentItem() != nullptr) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_);
  layout->addWidget(buttons);
  resize(720, 360);
}

bool CDevicePickerDlg::Picked(PickedRange* range) const {
  QTreeWidgetItem* row = tree_->currentItem();
  if (row == nullptr) return false;
  auto* device = static_cast<DeviceInfo*>(row->data(0, kDeviceRole).value<void*>());
  auto* partition = static_cast<PartitionInfo*>(row->data(0, kPartitionRole).value<void*>());
  if (device == nullptr) return false;
  *range = PickedRangeOf(*device, partition);
  return true;
}

}  // namespace tessaly::ui

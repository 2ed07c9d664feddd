// The device picker "设备状态": the devices and their partitions; picking a
// row gives a description, the path to open, a start and a size.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

#include "engine/device/device_info.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace tessaly::ui {

struct PickedRange {
  QString description;
  QString path;                  // the device's path, also for a partition
  uint64_t start = 0;            // 0 for a whole device, else the partition's start
  uint64_t size = 0;             // the device's or the partition's size
  DeviceInfo* device = nullptr;  // the device read or written
};

// "%s ,start position: %s size: %s" for a device, "%s , %s ,start position:
// %s size: %s" for a partition of it.
PickedRange PickedRangeOf(DeviceInfo& device, const PartitionInfo* partition);

class CDevicePickerDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CDevicePickerDlg(DeviceList& devices, QWidget* parent = nullptr);
  QTreeWidget* Tree() const { return tree_; }
  // The selected row's range; false when no row is selected.
  bool Picked(PickedRange* range) const;

 private:
  QTreeWidget* tree_;
};

}  // namespace tessaly::ui

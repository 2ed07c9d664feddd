// The device hex view "设备HEX查看": 2 MiB of a device from a chosen sector
// ("扇区号:", counted in 512-byte sectors from the start of the device, or of
// the partition when opened on one), read on demand through the device
// reader. It runs modally on the GUI thread while no worker runs; the device
// is only ever read.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>

#include "engine/device/device_info.h"
#include "engine/task/task_state.h"
#include "ui/hex/hex_document.h"

class QLineEdit;
class QPushButton;

namespace tessaly::ui {

class CHexEdit;

class CDeviceHexDlg : public QDialog {
  Q_OBJECT
 public:
  // `partition` may be null; `logWindow` receives the open and read failures.
  CDeviceHexDlg(DeviceInfo& device, PartitionInfo* partition, MessageSink* logWindow,
                QWidget* parent = nullptr);

  // What "确定" does with the sector number: false (and the view unchanged)
  // when the device cannot be opened or the offset does not exist.
  bool ShowSector(uint64_t sector);
  // The absolute device offset of the first byte shown (valid after a
  // successful ShowSector).
  uint64_t ShownOffset() const { return shownOffset_; }

  CHexEdit* HexEdit() const { return hex_; }
  QLineEdit* SectorField() const { return sector_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  void OnOk();

  DeviceInfo& device_;
  PartitionInfo* partition_;
  MessageSink* log_;
  std::unique_ptr<HexDocument> doc_;
  uint64_t shownOffset_ = 0;
  CHexEdit* hex_;
  QLineEdit* sector_;
  QPushButton* ok_;
};

}  // namespace tessaly::ui

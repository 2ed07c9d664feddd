/*
 * Opens the hex dialogs as locals, so their data is released when exec() returns on closing. The
 * device view is refused while TaskRunning is not zero.
 */
#include "ui/hex/hex_views.h"

#include "ui/hex/device_hex_dlg.h"
#include "ui/hex/file_hex_dlg.h"

namespace tessaly::ui {

void ShowFileHexView(QWidget* parent, QByteArray bytes) {
  CFileHexDlg dialog(std::move(bytes), parent);
  dialog.exec();
}

bool ShowDeviceHexView(QWidget* parent, DeviceInfo& device, PartitionInfo* partition,
                       MessageSink* logWindow) {
  if (TaskRunning.load() != 0) return false;
  CDeviceHexDlg dialog(device, partition, logWindow, parent);
  dialog.exec();
  return true;
}

}  // namespace tessaly::ui

// Entry points of the hex views for the main window, the device tree and
// the file list. GUI thread only: a worker hands the fetched bytes over and
// the GUI thread opens the dialog.
#pragma once

#include <QByteArray>

#include "engine/device/device_info.h"
#include "engine/task/task_state.h"

class QWidget;

namespace tessaly::ui {

// "十六进制查看" of a file: `bytes` are what the file data reader fetched.
// Modal; returns when the dialog is closed.
void ShowFileHexView(QWidget* parent, QByteArray bytes);

// "Hex查看" of a device, or of a partition when `partition` is not null.
// Reads the device on the GUI thread, so it refuses (false) while a worker
// runs; failures go to `logWindow`. Modal.
bool ShowDeviceHexView(QWidget* parent, DeviceInfo& device, PartitionInfo* partition,
                       MessageSink* logWindow);

}  // namespace tessaly::ui

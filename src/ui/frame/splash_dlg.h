// CSplashDlg: "正在检索设备信息..." while a thread enumerates the disks. It
// stays at least four one-second ticks and closes once enumeration is done.
#pragma once

#include <QDialog>

#include <atomic>

#include "engine/device/enumerate.h"

class QThread;

namespace tessaly::ui {

class CSplashDlg : public QDialog {
  Q_OBJECT
 public:
  CSplashDlg(DeviceList* devices, EnumerationReport* report, QWidget* parent = nullptr);
  ~CSplashDlg() override;

 protected:
  void reject() override {}  // Escape does not cut enumeration short
  void timerEvent(QTimerEvent* event) override;

 private:
  std::atomic<bool> done_{false};
  int ticks_ = 0;
  int timer_ = 0;
  QThread* thread_ = nullptr;
};

}  // namespace tessaly::ui

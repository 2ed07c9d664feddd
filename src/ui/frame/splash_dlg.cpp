/*
 * Enumerates the devices on a separate thread while a one-second timer on the GUI thread polls an
 * atomic flag and accepts the dialog once it is set.
 */
#include "ui/frame/splash_dlg.h"

#include <QLabel>
#include <QThread>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace tessaly::ui {

CSplashDlg::CSplashDlg(DeviceList* devices, EnumerationReport* report, QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  auto* text = new QLabel("正在检索设备信息...", this);
  text->setStyleSheet("color: rgb(0,0,255); font-size: 16pt; background: transparent;");
  text->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  setStyleSheet("CSplashDlg { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f8ff, stop:1 #c9d9f2); }");
  resize(420, 220);
  thread_ = QThread::create([this, devices, report] {
    EnumerateDevices(*devices, {}, report);
    // Set last, so a GUI thread that sees true also sees the filled list and report; until then
    // both belong to the worker.
    done_.store(true);
  });
  thread_->start();
  timer_ = startTimer(1000);
}

CSplashDlg::~CSplashDlg() {
  // Only reached after the done flag (or at a forced exit), so this is brief.
  thread_->wait();
  delete thread_;
}

void CSplashDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_) return;
  // ticks_ is tested before it grows, so it reads 0, 1000, 2000 and 3000 on the first four ticks,
  // and a slower enumeration just keeps the timer polling.
  if (done_.load() && ticks_ >= 3000) {
    killTimer(timer_);
    accept();
    return;
  }
  ticks_ += 1000;
}

}  // namespace tessaly::ui

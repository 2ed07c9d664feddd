// CScanDlg: the "扫描" page of the device tab's right pane. It is the progress
// window of a scan and holds one CTimerProgressCtrl that shows the remaining
// time, the units done and the structure counters of the scanner.
#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QWidget>

#include <array>
#include <cstdint>

#include "ui/task/gui_sink.h"

namespace tessaly::ui {

// "剩余时间: %04llu:%02llu:%02llu", or "计算剩余时间..." while nothing is done.
QString ScanRemainingText(uint64_t total, uint64_t done, uint64_t elapsedMs);

class CTimerProgressCtrl : public QWidget {
  Q_OBJECT
 public:
  explicit CTimerProgressCtrl(QWidget* parent = nullptr);

  // Flag 1 starts a scan of `unitCount` units, flag 0 records one unit done
  // with the counters; other flags change nothing. Repaints at once.
  void OnScanProgress(const ScanProgress& progress, uint8_t flag);
  // `units` unit records at once, the last with these counters.
  void OnScanUnits(const ScanProgress& last, uint64_t units);

  uint64_t TotalUnits() const { return total_; }
  uint64_t UnitsDone() const { return done_; }
  const std::array<uint64_t, 9>& Counters() const { return counters_; }
  QString RemainingText() const;
  // The worker ended: the panel says whether the scan ran to its end or was
  // stopped, instead of a remaining time that no longer runs.
  void Finish();
  // The top line: the remaining time while the scan runs, then "扫描完成" or "已停止".
  QString StatusText() const;
  // Units done of all, with their size and the share done.
  QString ProgressText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  uint64_t messages_ = 0;
  bool finished_ = false;
  QElapsedTimer started_;
  std::array<uint64_t, 9> counters_{};
  QFont bigFont_;
};

class CScanDlg : public QWidget, public MessageWindow {
  Q_OBJECT
 public:
  explicit CScanDlg(QWidget* parent = nullptr);
  intptr_t HandleMessage(uint32_t message, uintptr_t wParam, uintptr_t lParam) override;
  CTimerProgressCtrl* Control() const { return control_; }

 private:
  CTimerProgressCtrl* control_;
};

}  // namespace tessaly::ui

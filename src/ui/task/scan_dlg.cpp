/*
 * Turns scan records into a painted panel. CScanDlg unpacks the message payloads and hands them to
 * its one CTimerProgressCtrl, where a start record resets the count and the clock, unit records
 * advance the count, and the close request switches the status line to its final wording. Each of
 * these repaints, and paintEvent rebuilds the text from the stored fields. A start record has to
 * come first, since the done count stays 0 without a total.
 */
#include "ui/task/scan_dlg.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "ui/task/progress_fold.h"

namespace tessaly::ui {

// Scales the elapsed time to the whole scan, then takes off the share done, all in whole numbers.
// With total 100, done 30 and 60000 ms, the estimate is 3 * 60000 = 180000, the share done 1800 *
// 30 = 54000, and the 126000 left reads 0000:02:06.
QString ScanRemainingText(uint64_t total, uint64_t done, uint64_t elapsedMs) {
  // Both values are divisors below.
  if (done == 0 || total == 0) return "计算剩余时间...";
  const uint64_t estimate = (total / done) * elapsedMs;
  const uint64_t remaining = estimate - (estimate / total) * done;
  const uint64_t hours = remaining / 3600000;
  const uint64_t minutes = (remaining - hours * 3600000) / 60000;
  const uint64_t seconds = (remaining - hours * 3600000 - minutes * 60000) / 1000;
  char text[96];
  std::snprintf(text, sizeof text, ": %04" PRIu64 ":%02" PRIu64 ":%02" PRIu64, hours, minutes, seconds);
  return "剩余时间" + QString::fromUtf8(text);
}

CTimerProgressCtrl::CTimerProgressCtrl(QWidget* parent) : QWidget(parent) {
  setObjectName("CTimerProgressCtrl");
  setWindowTitle("CTimerProgressCtrl");
  bigFont_ = QFont("黑体");
  bigFont_.setPixelSize(40);
  // Gives elapsed() a valid start even before the first start record.
  started_.start();
}

QString CTimerProgressCtrl::RemainingText() const {
  return ScanRemainingText(total_, done_, static_cast<uint64_t>(started_.elapsed()));
}

void CTimerProgressCtrl::Finish() {
  finished_ = true;
  repaint();
}

// Completion is judged by the count alone: a finished scan at 80 of 100 units reads as stopped.
// With no total there is nothing to judge, so the time text stays.
QString CTimerProgressCtrl::StatusText() const {
  if (finished_ && total_ > 0) return done_ >= total_ ? "扫描完成" : "已停止";
  return RemainingText();
}

QString CTimerProgressCtrl::ProgressText() const {
  const int percent = total_ == 0 ? 0 : static_cast<int>(done_ * 100 / total_);
  return QString("已扫描 %1 / %2 块 (每块 2 MB), %3%").arg(done_).arg(total_).arg(percent);
}

void CTimerProgressCtrl::OnScanProgress(const ScanProgress& progress, uint8_t flag) {
  if (flag == 1) {
    messages_ = 0;
    finished_ = false;
    started_.restart();
    total_ = progress.unitCount;
    done_ = 0;
  } else if (flag == 0) {
    OnScanUnits(progress, 1);
    return;
  }
  repaint();
}

// The raw count is kept in messages_ and only done_ is capped, so surplus records can't push the
// share past 100%.
void CTimerProgressCtrl::OnScanUnits(const ScanProgress& last, uint64_t units) {
  for (size_t i = 0; i < counters_.size(); ++i) counters_[i] = last.counters[i];
  messages_ += units;
  done_ = std::min(messages_, total_);
  repaint();
}

void CTimerProgressCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);  // Qt widgets are double-buffered already
  const QRect area = rect();
  painter.fillRect(area, palette().color(QPalette::Base));
  painter.setPen(QColor(100, 100, 100));
  const int h = area.height();
  const int w = area.width();
  painter.setFont(bigFont_);
  // Heights are fractions of the widget: at h = 240 the status line starts at 0, the count at 60,
  // the bar at 90 and the grid at 120.
  painter.drawText(QRect(0, 0, w, h / 4), Qt::AlignCenter | Qt::TextSingleLine, StatusText());
  painter.setFont(font());
  painter.drawText(QRect(0, h / 4, w, h / 8), Qt::AlignCenter | Qt::TextSingleLine, ProgressText());
  // A bar of the share done, under the count.
  const QRect bar(w / 8, h / 4 + h / 8, w * 3 / 4, std::max(6, h / 24));
  painter.fillRect(bar, QColor(220, 220, 220));
  if (total_ > 0) {
    const int filled = static_cast<int>(static_cast<double>(bar.width()) * static_cast<double>(done_) / total_);
    painter.fillRect(QRect(bar.topLeft(), QSize(filled, bar.height())), QColor(40, 110, 190));
  }
  // Counter order: boot sectors, MFT runs, FAT tables, FAT directories, index
  // blocks, exFAT directories, EXT super blocks, EXT directories, HFS headers.
  const struct {
    const char* format;
    int counter;
  } cells[9] = {{"FS    Dbr: %1", 0},          {"NTFS Dir: %1", 4}, {"NTFS Mft: %1", 1},
                {"FAT  Dir: %1", 3},           {"FAT TABLE: %1", 2}, {"EXFAT Dir: %1", 5},
                {"EXT Superblk: %1", 6},       {"EXT Dir: %1", 7},  {"HFS VolumeHeader: %1", 8}};
  // Cells fill row by row, and their second field picks the counter: i = 1 lands in row 0, column
  // 1 and shows counter 4.
  for (int i = 0; i < 9; ++i) {
    const int row = i / 3, column = i % 3;
    const QRect cell(column * w / 3, h / 2 + row * h / 6, w / 3, h / 6);
    painter.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine,
                     QString(cells[i].format).arg(counters_[cells[i].counter]));
  }
}

CScanDlg::CScanDlg(QWidget* parent) : QWidget(parent), control_(new CTimerProgressCtrl(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(control_);
}

// Payloads are read during the call and not kept; a record with a null pointer is ignored.
intptr_t CScanDlg::HandleMessage(uint32_t message, uintptr_t wParam, uintptr_t lParam) {
  if (message == WM_SCAN_PROGRESS && wParam != 0 && lParam != 0) {
    control_->OnScanProgress(*reinterpret_cast<const ScanProgress*>(wParam),
                             *reinterpret_cast<const uint8_t*>(lParam));
  } else if (message == kMsgScanUnits && wParam != 0 && lParam != 0) {
    control_->OnScanUnits(*reinterpret_cast<const ScanProgress*>(wParam), *reinterpret_cast<const uint64_t*>(lParam));
  }
  // The scan panel stays visible after a scan: the close request only ends
  // its remaining time.
  if (message == WM_TASK_CLOSE) control_->Finish();
  return 0;
}

}  // namespace tessaly::ui

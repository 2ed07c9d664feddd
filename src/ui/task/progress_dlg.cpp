/*
 * Turns task messages into progress bar movement for two modeless dialogs. Both pass a message
 * first to their ProgressBarLogic, which reports whether it was a progress message, and then
 * handle the close message themselves. The save dialog also recomputes its remaining time on each
 * progress message, from the global byte counter and its own timer. Their Stop buttons only set
 * the global cancel word, so a window stays up until the close message arrives.
 */
#include "ui/task/progress_dlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "engine/text/size_text.h"
#include "ui/task/progress_fold.h"

namespace tessaly::ui {

QColor ProgressBackground() { return QColor(225, 225, 225); }

// The palette colour alone may not be painted for a child widget; auto fill makes Qt draw it.
static void PaintBackground(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, ProgressBackground());
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

static QPushButton* MakeStopButton(QWidget* parent) {
  auto* stop = new QPushButton("停止", parent);
  // A Stop control only raises the cancel word; the worker decides the rest.
  QObject::connect(stop, &QPushButton::clicked, [] { CancelRequested.store(1); });
  return stop;
}

// Returns true for the messages it consumes, so a caller can tell them from others. For range,
// position and multi-step messages wParam is the address of a 32-bit count, read during the call;
// a null address counts as 0.
bool ProgressBarLogic::Handle(QProgressBar* bar, uint32_t message, uintptr_t wParam) {
  switch (message) {
    case WM_TASK_PROGRESS_RANGE: {
      const uint32_t count = wParam ? *reinterpret_cast<const uint32_t*>(wParam) : 0;
      // QProgressBar holds ints; counts above INT_MAX are scaled into range.
      bar->setRange(0, static_cast<int>(std::min<uint32_t>(count, INT32_MAX)));
      bar->setValue(0);
      // step_ holds the position the next single step will set, so the first step after a new
      // range moves the bar to 1.
      step_ = 1;
      return true;
    }
    case WM_TASK_PROGRESS_POS: {
      const uint32_t pos = wParam ? *reinterpret_cast<const uint32_t*>(wParam) : 0;
      // Positions beyond the maximum stop at the end of the bar, as QProgressBar ignores values
      // out of range. The step counter is left alone.
      bar->setValue(static_cast<int>(std::min<uint32_t>(pos, static_cast<uint32_t>(bar->maximum()))));
      return true;
    }
    case WM_TASK_PROGRESS_STEP:
      bar->setValue(static_cast<int>(std::min<uint32_t>(step_, static_cast<uint32_t>(bar->maximum()))));
      ++step_;
      return true;
    case kMsgProgressSteps: {
      // n steps at once: the position the last of them sets.
      const uint32_t n = wParam ? *reinterpret_cast<const uint32_t*>(wParam) : 0;
      // With zero steps the formula below would move the bar to the position before the next step.
      if (n == 0) return true;
      // With step_ at 5 and n at 3 the steps are 5, 6 and 7, so the bar goes to 7 and step_
      // becomes 8. The sum is made in 64 bits so that it cannot wrap before it is limited.
      const uint64_t last = uint64_t{step_} + n - 1;
      bar->setValue(static_cast<int>(std::min<uint64_t>(last, static_cast<uint32_t>(bar->maximum()))));
      step_ += n;
      return true;
    }
    default:
      return false;
  }
}

CMyProgressDlg::CMyProgressDlg(QWidget* parent)
    : QDialog(parent), bar_(new QProgressBar(this)), text_(new QLabel(this)), stop_(MakeStopButton(this)) {
  setWindowTitle("进度信息...");
  setModal(false);
  PaintBackground(this);
  bar_->setTextVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(bar_);
  layout->addWidget(stop_, 0, Qt::AlignRight);
  resize(420, 120);
}

void CMyProgressDlg::SetTitle(const QString& title) {
  setWindowTitle(title);
  text_->setText(QString("%1,please wait...").arg(title));
}

QString CMyProgressDlg::TextLine() const { return text_->text(); }

// On close the window hides at once, but deleteLater waits for the event loop, so the object is
// still valid when this call returns.
intptr_t CMyProgressDlg::HandleMessage(uint32_t message, uintptr_t wParam, uintptr_t) {
  if (logic_.Handle(bar_, message, wParam)) return 0;
  if (message == WM_TASK_CLOSE) {
    hide();
    deleteLater();
  }
  return 0;
}

// Assumes the rest goes at the average speed so far. With 250 of 1000 bytes done in 60000 ms, 750
// are left and 180000 ms remain, shown as "0000:03:00  remaining" followed by the total size.
// Nothing done yet is answered first, which also avoids dividing by zero.
QString SaveRemainingText(uint64_t done, uint64_t total, uint32_t elapsedMs) {
  if (done == 0) return "Calculating the remaining time,please wait...";
  // More saved than announced: nothing remains (rather than a wrapped count).
  const uint64_t left = total > done ? total - done : 0;
  const double estimate = static_cast<double>(left) / static_cast<double>(done) * elapsedMs;
  // Converting a double too large for the integer type is undefined, so estimates are capped just
  // below 2^64.
  const uint64_t remaining = estimate >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(estimate);
  const uint64_t hours = remaining / 3600000;
  const uint64_t minutes = (remaining - hours * 3600000) / 60000;
  const uint64_t seconds = (remaining - hours * 3600000 - minutes * 60000) / 1000;
  char text[96];
  std::snprintf(text, sizeof text, "%04" PRIu64 ":%02" PRIu64 ":%02" PRIu64 "  remaining", hours, minutes,
                seconds);
  return QString::fromUtf8(text) + QString::fromStdString(SizeText(total));
}

CSaveFileProgessDlg::CSaveFileProgessDlg(QWidget* parent)
    : QDialog(parent), bar_(new QProgressBar(this)), remaining_(new QLabel(this)) {
  setWindowTitle("保存文件");
  setModal(false);
  PaintBackground(this);
  bar_->setTextVisible(false);
  remaining_->setText("Calculating the remaining time,please wait...");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Save file,please wait...", this));
  layout->addWidget(bar_);
  layout->addWidget(remaining_);
  layout->addWidget(MakeStopButton(this), 0, Qt::AlignRight);
  resize(420, 150);
  // The clock runs from construction, so time spent before the first byte counts in the estimate.
  started_.start();
}

QString CSaveFileProgessDlg::RemainingLine() const { return remaining_->text(); }

intptr_t CSaveFileProgessDlg::HandleMessage(uint32_t message, uintptr_t wParam, uintptr_t) {
  if (logic_.Handle(bar_, message, wParam)) {
    remaining_->setText(SaveRemainingText(BytesSaved.load(), totalBytes_,
                                          static_cast<uint32_t>(started_.elapsed())));
    // Paints at once instead of waiting for the event loop to get to it.
    remaining_->repaint();
    return 0;
  }
  if (message == WM_TASK_CLOSE) {
    hide();
    deleteLater();
  }
  return 0;
}

}  // namespace tessaly::ui

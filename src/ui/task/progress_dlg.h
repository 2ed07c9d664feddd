// The progress windows of long operations: CMyProgressDlg (bar, text line,
// "停止") and CSaveFileProgessDlg (bar, remaining-time line, "停止"). Both take
// the range/position/step messages; the close message destroys them.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include <cstdint>

#include "ui/task/gui_sink.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessaly::ui {

// Bar state driven by WM_TASK_PROGRESS_RANGE / _POS / _STEP.
class ProgressBarLogic {
 public:
  // Returns true when the message was one of the three progress messages
  // (or kMsgProgressSteps, the same as that many step messages).
  bool Handle(QProgressBar* bar, uint32_t message, uintptr_t wParam);
  uint32_t StepCounter() const { return step_; }

 private:
  uint32_t step_ = 0;
};

class CMyProgressDlg : public QDialog, public MessageWindow {
  Q_OBJECT
 public:
  explicit CMyProgressDlg(QWidget* parent = nullptr);
  void SetTitle(const QString& title);  // caption and "%s,please wait..."
  intptr_t HandleMessage(uint32_t message, uintptr_t wParam, uintptr_t lParam) override;
  QProgressBar* Bar() const { return bar_; }
  QString TextLine() const;

 private:
  QProgressBar* bar_;
  QLabel* text_;
  QPushButton* stop_;
  ProgressBarLogic logic_;
};

// "%04llu:%02llu:%02llu  remaining" followed by the total's size text; while
// nothing is saved, "Calculating the remaining time,please wait...".
QString SaveRemainingText(uint64_t done, uint64_t total, uint32_t elapsedMs);

class CSaveFileProgessDlg : public QDialog, public MessageWindow {
  Q_OBJECT
 public:
  explicit CSaveFileProgessDlg(QWidget* parent = nullptr);
  void SetTotalBytes(uint64_t total) { totalBytes_ = total; }
  intptr_t HandleMessage(uint32_t message, uintptr_t wParam, uintptr_t lParam) override;
  QProgressBar* Bar() const { return bar_; }
  QString RemainingLine() const;

 private:
  QProgressBar* bar_;
  QLabel* remaining_;
  ProgressBarLogic logic_;
  QElapsedTimer started_;
  uint64_t totalBytes_ = 0;
};

// Both dialogs paint this background.
QColor ProgressBackground();

}  // namespace tessaly::ui

// CUpdateNoticeDlg: the notice that a newer version is offered. Slides in
// upward at the bottom-right corner of the screen's work area, stays on top,
// and starts the updater on "更新".
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QPushButton;

namespace tessaly::ui {

class CUpdateNoticeDlg : public QDialog {
  Q_OBJECT
 public:
  CUpdateNoticeDlg(const QString& programFolder, uint32_t installed, uint32_t latest, QWidget* parent = nullptr);

  QString InstalledText() const;
  QString LatestText() const;
  QString StatusText() const;
  QPushButton* UpdateButton() const { return updateButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnUpdate();

  QString programFolder_;
  QLabel* installed_ = nullptr;
  QLabel* latest_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* updateButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  bool slid_ = false;
};

}  // namespace tessaly::ui

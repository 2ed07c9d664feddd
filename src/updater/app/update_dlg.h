// CUpdateDlg: the updater's only window. Shows the installed and the latest
// version, and on "更新" downloads, checks and installs the package and
// starts the main program again. The work runs on one background thread
// at a time; it reaches the window only through queued calls.
#pragma once

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessaly::update {

class CUpdateDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CUpdateDlg(const QString& programFolder, QWidget* parent = nullptr);
  ~CUpdateDlg() override;

  QString StatusText() const;
  QString InstalledText() const;
  QString LatestText() const;
  bool Busy() const { return busy_.load() != 0; }
  QPushButton* UpdateButton() const { return updateButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  QProgressBar* Progress() const { return progress_; }
  // What "更新" does after the operator confirmed "请先关闭主程序".
  void StartUpdate();

 signals:
  void Restarted();  // the main program runs again; the updater ends

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void OnUpdateClicked();
  void OnCancelClicked();
  void SetStatus(const QString& text);
  void StopWorker();
  void ShowAbout();

  QString programFolder_;
  uint32_t productId_ = 0;
  uint32_t latest_ = 0;
  std::atomic<int> busy_{0};
  std::atomic<int> cancel_{0};
  std::thread worker_;
  QLabel* installed_ = nullptr;
  QLabel* latestLabel_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* updateButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace tessaly::update

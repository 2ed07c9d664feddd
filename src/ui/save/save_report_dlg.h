// CSaveReportDlg "保存完成": shown when a save ends, whatever came of it: the
// saved / renamed / skipped / failed counts and a button that opens the
// target folder in the desktop's file manager.
#pragma once

#include <QDialog>

#include <functional>

#include "ui/save/save_summary.h"

class QLabel;
class QPushButton;

namespace tessaly::ui {

class CSaveReportDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CSaveReportDlg(const SaveSummary& summary, QWidget* parent = nullptr);

  // Opens a folder; replaceable so tests start no file manager.
  void SetFolderOpener(std::function<bool(const QString&)> open) { open_ = std::move(open); }
  void OpenFolder();  // "打开目标文件夹"

  QLabel* CountsLabel() const { return counts_; }
  QLabel* FolderLabel() const { return folder_; }
  QPushButton* OpenButton() const { return openButton_; }

 private:
  SaveSummary summary_;
  QLabel* counts_;
  QLabel* folder_;
  QPushButton* openButton_;
  std::function<bool(const QString&)> open_;
};

}  // namespace tessaly::ui

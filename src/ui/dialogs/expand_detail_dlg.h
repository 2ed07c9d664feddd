// CExpandDetailDlg "展开细节": asked before a FAT32 or FAT16 partition is
// mounted, whether deleted directory entries are followed in detail ("删除循环
// 处理", FAT loop option 1) or not ("不循环处理", 0). Escape cancels the mount.
#pragma once

#include <QDialog>

#include <cstdint>

class QRadioButton;

namespace tessaly::ui {

class CExpandDetailDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CExpandDetailDlg(QWidget* parent = nullptr);
  uint8_t FatLoopOption() const;  // 1 "删除循环处理", else 0
  QRadioButton* LoopButton() const { return loop_; }
  QRadioButton* NoLoopButton() const { return noLoop_; }

 private:
  QRadioButton* loop_;
  QRadioButton* noLoop_;
};

}  // namespace tessaly::ui

// CFreeSpaceDlg "提取空闲空间": the file the free space goes to and how it is
// laid out ("删除已使用空间": free clusters back to back; "保留原设备大小":
// each at its own position).
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tessaly::ui {

class CFreeSpaceDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CFreeSpaceDlg(QWidget* parent = nullptr);

  QString Path() const;
  void SetPath(const QString& path);  // what the "..." save dialog gives
  uint8_t Mode() const;               // 0 "删除已使用空间", 1 "保留原设备大小"
  QRadioButton* PackedButton() const { return packed_; }
  QRadioButton* KeepLayoutButton() const { return keepLayout_; }
  QPushButton* OkButton() const { return ok_; }
  // Shows a message box; replaceable so tests need no modal loop.
  void SetMessageBox(std::function<void(const QString&)> box) { messageBox_ = std::move(box); }

 private:
  void Browse();
  void Confirm();

  QLineEdit* path_;
  QRadioButton* packed_;
  QRadioButton* keepLayout_;
  QPushButton* ok_;
  std::function<void(const QString&)> messageBox_;
};

}  // namespace tessaly::ui

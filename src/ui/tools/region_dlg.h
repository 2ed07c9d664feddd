// The region dialog "创建区域": a start and a size, each a number in a unit
// ("Bytes" ... "Sectors"), checked against the device before it closes.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessaly::ui {

class CRegionDlg : public QDialog {
  Q_OBJECT
 public:
  CRegionDlg(uint64_t deviceSize, uint32_t sectorSize, QWidget* parent = nullptr);

  QLineEdit* StartEdit() const { return startEdit_; }
  QLineEdit* SizeEdit() const { return sizeEdit_; }
  QComboBox* StartUnit() const { return startUnit_; }
  QComboBox* SizeUnit() const { return sizeUnit_; }
  QLabel* SizeLine() const { return sizeLine_; }
  QPushButton* OkButton() const { return ok_; }
  // The accepted range in bytes (valid after OK).
  uint64_t Start() const { return start_; }
  uint64_t Size() const { return size_; }
  void SetMessageBox(std::function<void(const QString&)> box) { messageBox_ = std::move(box); }

 private:
  void Confirm();

  uint64_t deviceSize_;
  uint32_t sectorSize_;
  QLabel* sizeLine_;
  QLineEdit* startEdit_;
  QLineEdit* sizeEdit_;
  QComboBox* startUnit_;
  QComboBox* sizeUnit_;
  QPushButton* ok_;
  uint64_t start_ = 0;
  uint64_t size_ = 0;
  std::function<void(const QString&)> messageBox_;
};

}  // namespace tessaly::ui

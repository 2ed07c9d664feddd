// CScanParaDlg "扫描参数": the parameters of a deep scan. Shows the range to
// scan, the file systems to look for, an optional scan information file, and
// offers to continue the previous scan of the same range when it stopped
// before the end.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "engine/device/device_info.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tessaly::ui {

// The file systems of the option bits joined: "NTFS;" "FAT/EXFAT;"
// "EXT2/EXT3/EXT4;" "HFS".
QString ScanFileSystemsText(uint8_t optionBits);

// True when the last scan of `device` covered this very range and stopped
// inside it, so that it can be continued.
bool ScanCanContinue(const DeviceInfo& device, uint64_t start, uint64_t size);

class CScanParaDlg : public QDialog {
  Q_OBJECT
 public:
  CScanParaDlg(const DeviceInfo& device, uint64_t start, uint64_t size, QWidget* parent = nullptr);

  // Bit 0 NTFS, 1 FAT/exFAT, 2 EXT, 3 HFS, 4 continue, 5 write the scan
  // information file.
  uint8_t OptionBits() const { return options_; }
  std::string InfoPath() const { return path_.toStdString(); }
  bool Continues() const { return (options_ & 0x10) != 0; }

  // Replace the save-file dialog of "..." and the message box (tests).
  void SetPathChooser(std::function<QString()> chooser) { choosePath_ = std::move(chooser); }
  void SetMessageBox(std::function<void(const QString&)> box) { messageBox_ = std::move(box); }

  QLineEdit* StartEdit() const { return startEdit_; }
  QLineEdit* SizeEdit() const { return sizeEdit_; }
  QLineEdit* FileSystemsEdit() const { return fsEdit_; }
  QLineEdit* PathEdit() const { return pathEdit_; }
  QCheckBox* FsBox(int bit) const { return fsBoxes_[bit]; }
  QCheckBox* SaveInfoBox() const { return saveInfo_; }
  QPushButton* BrowseButton() const { return browse_; }
  QPushButton* ScanButton() const { return scan_; }
  QPushButton* ContinueButton() const { return continue_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  void ToggleBit(uint8_t bit, bool on);
  void ChoosePath();
  // Checks the path when the file is asked for; false after saying why.
  bool PathAcceptable();
  void Finish(bool continueScan);

  const DeviceInfo& device_;
  uint8_t options_ = 0x03;
  QString path_;
  QLineEdit* startEdit_;
  QLineEdit* sizeEdit_;
  QLineEdit* fsEdit_;
  QLineEdit* pathEdit_;
  QCheckBox* fsBoxes_[4];
  QCheckBox* saveInfo_;
  QPushButton* browse_;
  QPushButton* scan_;
  QPushButton* continue_;
  QPushButton* cancel_;
  std::function<QString()> choosePath_;
  std::function<void(const QString&)> messageBox_;
};

}  // namespace tessaly::ui

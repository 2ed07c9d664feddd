// CFileSaveDlg "保存文件": the target folder and the two name-conflict options
// of a save. "确定" closes the dialog only when a folder has been chosen.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace tessaly::ui {

class CFileSaveDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CFileSaveDlg(QWidget* parent = nullptr);

  QString TargetFolder() const;
  // Bit 0 set for "同名-跳过", bit 1 set for "损坏名称-跳过".
  uint8_t OptionBits() const;
  // Merges the two bits into a settings byte, keeping its other bits.
  uint8_t ApplyTo(uint8_t settingsByte) const { return static_cast<uint8_t>((settingsByte & ~0x03) | OptionBits()); }

  // The folder browser; replaceable so tests need no modal loop. It answers
  // the chosen folder, or an empty text when cancelled.
  void SetFolderBrowser(std::function<QString()> browse) { browse_ = std::move(browse); }
  void Browse();   // "..."
  void OnOk();     // "确定"

  QLineEdit* PathEdit() const { return path_; }
  QRadioButton* RenameButton() const { return rename_; }
  QRadioButton* SkipSameButton() const { return skipSame_; }
  QRadioButton* RepairButton() const { return repair_; }
  QRadioButton* SkipDamagedButton() const { return skipDamaged_; }
  QLabel* HintLabel() const { return hint_; }  // why "确定" did not close the dialog

 private:
  QLineEdit* path_;
  QRadioButton* rename_;
  QRadioButton* skipSame_;
  QRadioButton* repair_;
  QRadioButton* skipDamaged_;
  QLabel* hint_;
  std::function<QString()> browse_;
};

// A chosen folder as the dialog keeps it: without a trailing separator,
// except for the file-system root itself.
QString WithoutTrailingSeparator(QString folder);

}  // namespace tessaly::ui

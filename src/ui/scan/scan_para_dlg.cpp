/*
 * Collects the parameters of a deep scan as one byte of option bits and an optional path. Check
 * boxes change single bits through ToggleBit, which also rewrites the file system text, while the
 * two scan buttons go through Finish to set or clear the continue bit. The dialog is accepted only
 * after the path check passes, so callers should read the options and path after acceptance.
 * Whether continuing is offered is decided once, in the constructor, from the range the device
 * last had scanned.
 */
#include "ui/scan/scan_para_dlg.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/fs/fs_table.h"
#include "engine/output/output_target.h"
#include "engine/text/size_text.h"
#include "ui/app/product.h"

namespace tessaly::ui {

namespace {
constexpr uint8_t kContinueBit = 0x10;
constexpr uint8_t kSaveInfoBit = 0x20;
QString Size(uint64_t bytes) { return QString::fromStdString(SizeText(bytes)); }
}  // namespace

// The separator depends on a box's place, not on whether another chosen one follows. Bits 0x03
// give "NTFS;FAT/EXFAT;" with a closing semicolon, while 0x08 gives "HFS" without one.
QString ScanFileSystemsText(uint8_t optionBits) {
  // The chosen boxes' texts, each but the last box's followed by ";".
  const auto choices = ScanChoices();
  QString text;
  for (size_t i = 0; i < choices.size(); ++i) {
    if ((optionBits & choices[i].bit) == 0) continue;
    text += QString::fromUtf8(choices[i].text.data(), static_cast<qsizetype>(choices[i].text.size()));
    if (i + 1 < choices.size()) text += ";";
  }
  return text;
}

// The stored range is signed, so each value is checked for its sign before the cast; a negative
// one would turn into a huge unsigned number. With the same start and size 1000, 400 scanned bytes
// can be continued, but 0 or 1000 cannot.
bool ScanCanContinue(const DeviceInfo& device, uint64_t start, uint64_t size) {
  const ScanRange& range = device.scanRange;
  return range.scanStart >= 0 && static_cast<uint64_t>(range.scanStart) == start && range.scanLength >= 0 &&
         static_cast<uint64_t>(range.scanLength) == size && range.scannedBytes > 0 &&
         static_cast<uint64_t>(range.scannedBytes) < size;
}

// The device is kept by reference for the later path check, so it must outlive the dialog.
CScanParaDlg::CScanParaDlg(const DeviceInfo& device, uint64_t start, uint64_t size, QWidget* parent)
    : QDialog(parent), device_(device) {
  setWindowTitle("扫描参数");
  auto* grid = new QGridLayout;
  auto readOnly = [this] {
    auto* edit = new QLineEdit(this);
    edit->setReadOnly(true);
    return edit;
  };
  startEdit_ = readOnly();
  sizeEdit_ = readOnly();
  fsEdit_ = readOnly();
  grid->addWidget(new QLabel("开始:", this), 0, 0);
  grid->addWidget(startEdit_, 0, 1, 1, 4);
  grid->addWidget(new QLabel("大小:", this), 1, 0);
  grid->addWidget(sizeEdit_, 1, 1, 1, 4);
  const auto choices = ScanChoices();
  for (int bit = 0; bit < 4; ++bit) {
    const std::string_view text = choices[static_cast<size_t>(bit)].text;
    fsBoxes_[bit] = new QCheckBox(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), this);
    grid->addWidget(fsBoxes_[bit], 2, 1 + bit);
    connect(fsBoxes_[bit], &QCheckBox::toggled, this,
            [this, bit](bool on) { ToggleBit(static_cast<uint8_t>(1u << bit), on); });
  }
  // Checking a box fires its toggled handler at once, and that writes to fsEdit_. The edit must
  // therefore exist before the boxes are checked.
  fsBoxes_[0]->setChecked(true);
  fsBoxes_[1]->setChecked(true);
  // A file system the scanner does not look for is offered, never chosen.
  for (int bit = 0; bit < 4; ++bit)
    if (!choices[static_cast<size_t>(bit)].offered) fsBoxes_[bit]->setEnabled(false);
  grid->addWidget(new QLabel("文件系统:", this), 3, 0);
  grid->addWidget(fsEdit_, 3, 1, 1, 4);

  saveInfo_ = new QCheckBox("保存扫描信息路径", this);
  pathEdit_ = readOnly();
  pathEdit_->setEnabled(false);
  browse_ = new QPushButton("...", this);
  browse_->setEnabled(false);
  grid->addWidget(saveInfo_, 4, 0, 1, 2);
  grid->addWidget(pathEdit_, 5, 0, 1, 4);
  grid->addWidget(browse_, 5, 4);
  // The path and its button follow the box, but the path text survives switching it off and on
  // again; Finish discards it if the box ends up off.
  connect(saveInfo_, &QCheckBox::toggled, this, [this](bool on) {
    ToggleBit(kSaveInfoBit, on);
    pathEdit_->setEnabled(on);
    browse_->setEnabled(on);
  });
  connect(browse_, &QPushButton::clicked, this, &CScanParaDlg::ChoosePath);

  scan_ = new QPushButton(this);
  continue_ = new QPushButton("继续扫描", this);
  cancel_ = new QPushButton("取消", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(scan_);
  buttons->addWidget(continue_);
  buttons->addWidget(cancel_);
  connect(scan_, &QPushButton::clicked, this, [this] { Finish(false); });
  connect(continue_, &QPushButton::clicked, this, [this] { Finish(true); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);

  // Matches the two boxes checked above; bits and boxes must start out equal because later toggles
  // change only their own bit.
  options_ = 0x03;
  fsEdit_->setText(ScanFileSystemsText(options_));
  if (ScanCanContinue(device, start, size)) {
    // The cast and the subtraction below rely on ScanCanContinue having proved that this lies
    // between 0 and size. With start 1000, size 5000 and 2000 reached, continuing shows start 3000
    // and size 3000.
    const uint64_t reached = static_cast<uint64_t>(device.scanRange.scannedBytes);
    continue_->setEnabled(true);
    scan_->setText("重新扫描");
    startEdit_->setText(QString("%1 (继续扫描) / %2 (重新扫描)").arg(Size(start + reached), Size(start)));
    sizeEdit_->setText(QString("%1 (继续扫描) / %2 (重新扫描)").arg(Size(size - reached), Size(size)));
    // A scan that was stopped is most likely to be continued.
    continue_->setDefault(true);
  } else {
    continue_->setEnabled(false);
    scan_->setText("扫描");
    startEdit_->setText(Size(start));
    sizeEdit_->setText(Size(size));
    scan_->setDefault(true);
  }

  messageBox_ = [this](const QString& text) { QMessageBox::information(this, kProductTitle, text); };
  choosePath_ = [this] {
    QFileDialog dialog(this, "保存扫描信息");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({"tsscn files(*.tsscn)", "All files(*)"});
    dialog.setDefaultSuffix("tsscn");
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                   : QString();
  };
}

// Also called for the save bit; the text is then rebuilt from the same file system bits.
void CScanParaDlg::ToggleBit(uint8_t bit, bool on) {
  options_ = on ? static_cast<uint8_t>(options_ | bit) : static_cast<uint8_t>(options_ & ~bit);
  fsEdit_->setText(ScanFileSystemsText(options_));
}

void CScanParaDlg::ChoosePath() {
  // A cancelled choice leaves no path.
  path_ = choosePath_ ? choosePath_() : QString();
  pathEdit_->setText(path_);
}

// Returns early when no file is wanted, so a leftover path cannot block the scan.
bool CScanParaDlg::PathAcceptable() {
  if (!(options_ & kSaveInfoBit)) return true;
  if (path_.isEmpty()) {
    messageBox_("Please select correct path");
    return false;
  }
  // The file must not land on the device being scanned (or where that
  // cannot be told), nor be a folder or lie in a folder that is not there.
  const QFileInfo info(path_);
  std::string why;
  if (info.isDir()) {
    why = "it is a folder";
  } else if (!info.absoluteDir().exists()) {
    why = "its folder does not exist";
  } else if (!OutputAllowed(path_.toStdString(), SourcePaths(device_), &why)) {
    // A reason given by OutputAllowed is kept; this one fills in when it refused without giving
    // any.
    if (why.empty()) why = "it lies on the device being scanned";
  }
  if (!why.empty()) {
    messageBox_(QString("Cannot write %1: %2").arg(path_, QString::fromStdString(why)));
    return false;
  }
  return true;
}

// A refused path keeps the dialog open for another try. Without the save bit the path is cleared,
// so InfoPath never returns one that was chosen and then switched off. The continue bit is written
// either way, so it reflects the button that was pressed.
void CScanParaDlg::Finish(bool continueScan) {
  if (!PathAcceptable()) return;
  if (!(options_ & kSaveInfoBit)) path_.clear();
  options_ = continueScan ? static_cast<uint8_t>(options_ | kContinueBit)
                          : static_cast<uint8_t>(options_ & ~kContinueBit);
  accept();
}

}  // namespace tessaly::ui

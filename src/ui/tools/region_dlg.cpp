/*
 * Builds a form for a start and a size, each a number with its own unit, and turns the two into
 * one checked byte range. OK runs Confirm, which converts both fields with ValueBytes and has
 * RegionParametersValid judge them against the device size. The range is stored and the dialog
 * accepted once both steps succeed.
 */
#include "ui/tools/region_dlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/device/region.h"
#include "engine/text/size_text.h"
#include "ui/app/product.h"

namespace tessaly::ui {

namespace {

// The list index is itself the unit handed to RegionUnitBytes, so the items must keep the order of
// kRegionUnitNames.
QComboBox* UnitList(QWidget* parent) {
  auto* list = new QComboBox(parent);
  for (const char* name : kRegionUnitNames) list->addItem(name);
  list->setCurrentIndex(RegionBytes);
  return list;
}

// A decimal 64-bit value in a unit, as bytes; false for text that is no
// such number or a product past 64 bits.
bool ValueBytes(const QLineEdit* edit, const QComboBox* unit, uint32_t sectorSize, uint64_t* bytes) {
  bool ok = false;
  // Empty text leaves ok false, and the && below then skips the conversion.
  const qulonglong value = edit->text().trimmed().toULongLong(&ok, 10);
  return ok && RegionUnitBytes(value, unit->currentIndex(), sectorSize, bytes);
}

}  // namespace

// A sector size of 0 becomes 512, which keeps the division for the size line valid: 1048576 bytes
// then read as 2048 sectors.
CRegionDlg::CRegionDlg(uint64_t deviceSize, uint32_t sectorSize, QWidget* parent)
    : QDialog(parent), deviceSize_(deviceSize), sectorSize_(sectorSize > 0 ? sectorSize : 512) {
  setWindowTitle("创建区域");
  messageBox_ = [this](const QString& text) { QMessageBox::information(this, kProductTitle, text); };
  sizeLine_ = new QLabel(QString("size: %1(%2 sectors)")
                             .arg(QString::fromStdString(SizeText(deviceSize_)))
                             .arg(deviceSize_ / sectorSize_),
                         this);
  startEdit_ = new QLineEdit("0", this);
  sizeEdit_ = new QLineEdit("0", this);
  startUnit_ = UnitList(this);
  sizeUnit_ = UnitList(this);
  ok_ = new QPushButton("确定", this);
  ok_->setDefault(true);
  auto* cancel = new QPushButton("取消", this);
  connect(ok_, &QPushButton::clicked, this, &CRegionDlg::Confirm);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* startRow = new QHBoxLayout;
  startRow->addWidget(startEdit_);
  startRow->addWidget(startUnit_);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(sizeEdit_);
  sizeRow->addWidget(sizeUnit_);
  auto* form = new QFormLayout;
  form->addRow("开始:", startRow);
  form->addRow("大小:", sizeRow);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sizeLine_);
  layout->addLayout(form);
  layout->addLayout(buttons);
}

void CRegionDlg::Confirm() {
  uint64_t start = 0;
  uint64_t size = 0;
  // A start of 2 in 512-byte sectors arrives as 1024. On failure start_ and size_ keep their
  // values and the dialog stays open for another try.
  if (!ValueBytes(startEdit_, startUnit_, sectorSize_, &start) || !ValueBytes(sizeEdit_, sizeUnit_, sectorSize_, &size) ||
      !RegionParametersValid(start, size, deviceSize_)) {
    messageBox_(kRegionParameterError);
    return;
  }
  // Stored before accept(), whose signals may already lead a listener to read the range.
  start_ = start;
  size_ = size;
  accept();
}

}  // namespace tessaly::ui

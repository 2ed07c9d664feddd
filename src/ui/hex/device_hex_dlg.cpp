/*
 * Lets the user type a sector number and shows the device's bytes from there in a hex control.
 * Each accepted number builds a new sector source and wraps it in a new document, which replaces
 * the one on view. The dialog owns the document and the control only points at it, so the control
 * is always switched first.
 */
#include "ui/hex/device_hex_dlg.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "engine/util/bytes.h"
#include "ui/hex/device_sector_source.h"
#include "ui/hex/hex_edit.h"

namespace tessaly::ui {

CDeviceHexDlg::CDeviceHexDlg(DeviceInfo& device, PartitionInfo* partition, MessageSink* logWindow,
                             QWidget* parent)
    : QDialog(parent), device_(device), partition_(partition), log_(logWindow),
      hex_(new CHexEdit(this)), sector_(new QLineEdit("0", this)), ok_(new QPushButton("确定", this)) {
  setWindowTitle("设备HEX查看");
  setSizeGripEnabled(true);

  // Twenty digits are enough for the largest 64-bit number, but 99999999999999999999 also passes
  // here and is turned down by the conversion in OnOk.
  sector_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{1,20}"), sector_));
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &CDeviceHexDlg::OnOk);
  connect(sector_, &QLineEdit::returnPressed, this, &CDeviceHexDlg::OnOk);

  auto* group = new QGroupBox("参数", this);
  auto* row = new QHBoxLayout(group);
  row->addWidget(new QLabel("扇区号:", group));
  row->addWidget(sector_, 1);
  row->addWidget(ok_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(hex_, 1);
  resize(hex_->CharWidth() * 80 + 60, 600);

  ShowSector(0);  // the view opens on the first sector
}

void CDeviceHexDlg::OnOk() {
  bool ok = false;
  const qulonglong sector = sector_->text().toULongLong(&ok);
  if (!ok || !ShowSector(sector)) QApplication::beep();
}

bool CDeviceHexDlg::ShowSector(uint64_t sector) {
  const uint64_t base = partition_ ? partition_->startOffset : 0;
  uint64_t offset = 0;
  // Sector 2048 of a partition that starts at 1048576 gives 1048576 + 1048576 = 2097152. A product
  // or sum beyond 64 bits is logged with UINT64_MAX, as no real offset exists to report.
  if (!CheckedMul(sector, 512, &offset) || !CheckedAdd(offset, base, &offset)) {
    LogReadFailure(log_, "error", device_.displayName.empty() ? device_.path : device_.displayName,
                   LogError, UINT64_MAX);
    return false;
  }
  auto source = std::make_unique<DeviceSectorSource>(device_, offset, log_);
  if (!source->Probe()) return false;  // logged; the view keeps what it showed
  // Probe succeeds on an empty window too, so the size needs its own test.
  if (source->Size() == 0) {
    // Past the end of the device: nothing to show rather than stale bytes.
    hex_->SetData(nullptr);
    doc_.reset();
    return false;
  }
  // The control lets go of the old document before it is freed.
  auto doc = std::make_unique<HexDocument>(std::move(source));
  hex_->SetData(doc.get());
  doc_ = std::move(doc);
  // Updated on success only, so after a failure it still holds the last offset that was shown.
  shownOffset_ = offset;
  return true;
}

}  // namespace tessaly::ui

/*
 * Collects the source and target of a byte copy and builds a BackupRequest from them. The
 * SetSource and SetTarget functions fill the visible fields and store the path in request_ at
 * once. The two starts and the size stay editable text until Confirm parses them, checks them
 * against sourceLimit_ and targetLimit_ and writes them to request_ just before accepting. Those
 * three numbers in the request therefore match the fields only after the dialog was accepted.
 */
#include "ui/tools/image_dlg.h"

#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/app/product.h"
#include "ui/tools/raw_image_filters.h"

namespace tessaly::ui {

namespace {

// The whole trimmed text has to be a decimal number: " 4096 " gives 4096, while an empty text,
// "4k" or a value beyond 64 bits returns false.
bool ReadNumber(const QLineEdit* edit, uint64_t* value) {
  bool ok = false;
  *value = edit->text().trimmed().toULongLong(&ok, 10);
  return ok;
}

// start + size <= limit, without overflow.
bool FitsIn(uint64_t start, uint64_t size, uint64_t limit) { return start <= limit && size <= limit - start; }

}  // namespace

// Keeps a reference to the caller's list for the device pickers, so the list has to outlive the
// dialog.
CImageDlg::CImageDlg(DeviceList& devices, QWidget* parent) : QDialog(parent), devices_(devices) {
  setWindowTitle("创建镜像");
  messageBox_ = [this](const QString& text) { QMessageBox::information(this, QString(), text); };
  source_ = new QLineEdit(this);
  target_ = new QLineEdit(this);
  // Read-only, so the shown text and the path in request_ change together through the setters.
  source_->setReadOnly(true);
  target_->setReadOnly(true);
  sourceStart_ = new QLineEdit("0", this);
  targetStart_ = new QLineEdit("0", this);
  size_ = new QLineEdit("0", this);
  auto* sourceDisk = new QPushButton("硬盘", this);
  auto* sourceFile = new QPushButton("文件", this);
  auto* targetDisk = new QPushButton("硬盘", this);
  auto* targetFile = new QPushButton("文件", this);
  connect(sourceDisk, &QPushButton::clicked, this, &CImageDlg::PickSource);
  connect(sourceFile, &QPushButton::clicked, this, &CImageDlg::BrowseSource);
  connect(targetDisk, &QPushButton::clicked, this, &CImageDlg::PickTarget);
  connect(targetFile, &QPushButton::clicked, this, &CImageDlg::BrowseTarget);
  ok_ = new QPushButton("确定", this);
  ok_->setDefault(true);
  auto* cancel = new QPushButton("取消", this);
  connect(ok_, &QPushButton::clicked, this, &CImageDlg::Confirm);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto row = [this](QLineEdit* text, QPushButton* disk, QPushButton* file) {
    auto* line = new QHBoxLayout;
    line->addWidget(text, 1);
    line->addWidget(disk);
    line->addWidget(file);
    return line;
  };
  auto* form = new QFormLayout;
  form->addRow("来源:", row(source_, sourceDisk, sourceFile));
  form->addRow("目标:", row(target_, targetDisk, targetFile));
  form->addRow("开始(来源-字节)", sourceStart_);
  form->addRow("开始(目标-字节)", targetStart_);
  form->addRow("大小(字节)", size_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  resize(640, 240);
}

// A partition at byte 1048576 with 4096 bytes fills in start 1048576 and size 4096, and the limit
// becomes 1052672. With the size alone as limit, Confirm would reject the very range that was
// picked.
void CImageDlg::SetSource(const PickedRange& range) {
  source_->setText(range.description);
  sourceStart_->setText(QString::number(range.start));
  size_->setText(QString::number(range.size));
  request_.sourceDevice = range.device;
  // A device without a path (a virtual RAID) is named by its display name.
  request_.sourcePath = range.path.isEmpty() && range.device != nullptr ? range.device->displayName
                                                                         : range.path.toStdString();
  // The picked start is the partition's start, so the source limit counts
  // from the device's first byte.
  sourceLimit_ = range.start + range.size;
}

bool CImageDlg::SetSourceFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    messageBox_("The file does not exist or the file is occupied");
    // A failed open also drops the source chosen before. With the path empty, Confirm refuses
    // until another source is set.
    source_->clear();
    request_.sourcePath.clear();
    request_.sourceDevice = nullptr;
    return false;
  }
  const uint64_t length = static_cast<uint64_t>(file.size());
  source_->setText(path);
  sourceStart_->setText("0");
  size_->setText(QString::number(length));
  sourceLimit_ = length;
  request_.sourcePath = path.toStdString();
  // Cleared so that a device picked earlier does not stay in the request beside the path of a
  // file.
  request_.sourceDevice = nullptr;
  return true;
}

// The size field is left alone, since it follows the source; the picked range supplies just the
// target's start and limit. BackupOpenExisting makes Confirm check the target range and keep the
// typed start.
void CImageDlg::SetTarget(const PickedRange& range) {
  target_->setText(range.description);
  targetStart_->setText(QString::number(range.start));
  targetLimit_ = range.start + range.size;
  request_.targetPath = range.path.toStdString();
  request_.targetMode = BackupOpenExisting;
}

// targetLimit_ may still hold the value of an earlier device pick, which does no harm because
// Confirm does not read it in BackupCreateNew mode.
void CImageDlg::SetTargetFile(const QString& path) {
  target_->setText(path);
  targetStart_->setText("0");
  request_.targetPath = path.toStdString();
  request_.targetMode = BackupCreateNew;
}

void CImageDlg::PickSource() {
  CDevicePickerDlg picker(devices_, this);
  PickedRange range;
  if (picker.exec() == QDialog::Accepted && picker.Picked(&range)) SetSource(range);
}

void CImageDlg::PickTarget() {
  CDevicePickerDlg picker(devices_, this);
  PickedRange range;
  if (picker.exec() == QDialog::Accepted && picker.Picked(&range)) SetTarget(range);
}

void CImageDlg::BrowseSource() {
  QFileDialog dialog(this, "创建镜像");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(RawImageFilters());
  dialog.setDefaultSuffix(RawImageSuffix());
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    SetSourceFile(dialog.selectedFiles().front());
}

void CImageDlg::BrowseTarget() {
  QFileDialog dialog(this, "创建镜像");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(RawImageFilters());
  dialog.setDefaultSuffix(RawImageSuffix());
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    SetTargetFile(dialog.selectedFiles().front());
}

void CImageDlg::Confirm() {
  if (request_.sourcePath.empty() || request_.targetPath.empty() || source_->text().isEmpty() ||
      target_->text().isEmpty()) {
    messageBox_("path error");
    return;
  }
  uint64_t sourceStart = 0, targetStart = 0, size = 0;
  // Reading stops at the first unreadable number, and fits is then false whatever the other values
  // are, so bad text and a bad range share one message.
  const bool numbers = ReadNumber(sourceStart_, &sourceStart) && ReadNumber(targetStart_, &targetStart) &&
                       ReadNumber(size_, &size);
  // The source range is checked for a new file too: a range past the
  // source's end would only fill the copy with zeros.
  bool fits = numbers && FitsIn(sourceStart, size, sourceLimit_);
  // A new file has no size to stay within, so the target is checked only when it exists. Start 100
  // with size 50 needs a targetLimit_ of at least 150.
  if (request_.targetMode == BackupOpenExisting) fits = fits && FitsIn(targetStart, size, targetLimit_);
  if (!fits) {
    messageBox_("start position or size error");
    return;
  }
  request_.sourceStart = sourceStart;
  // A new file is written from byte 0; a target start typed for it has to be a readable number but
  // is not used.
  request_.targetStart = request_.targetMode == BackupCreateNew ? 0 : targetStart;
  request_.size = size;
  accept();
}

}  // namespace tessaly::ui

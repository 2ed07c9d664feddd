/*
 * Asks for an output file and a layout, and lets OK close the dialog only once a path is present.
 * The path field is read-only, so its text comes from Browse or SetPath, and Confirm tests that
 * same field. The caller fetches Path and Mode after the dialog was accepted.
 */
#include "ui/tools/free_space_dlg.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/app/product.h"
#include "ui/tools/raw_image_filters.h"

namespace tessaly::ui {

CFreeSpaceDlg::CFreeSpaceDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("提取空闲空间");
  messageBox_ = [this](const QString& text) { QMessageBox::information(this, kProductTitle, text); };
  path_ = new QLineEdit(this);
  path_->setReadOnly(true);
  auto* browse = new QPushButton("...", this);
  browse->setFixedWidth(32);
  connect(browse, &QPushButton::clicked, this, &CFreeSpaceDlg::Browse);

  auto* group = new QGroupBox("提取方式", this);
  // Radio buttons with the same parent exclude each other. Both have to be children of the group,
  // so that Mode can tell the choice from packed_ alone.
  packed_ = new QRadioButton("删除已使用空间", group);
  keepLayout_ = new QRadioButton("保留原设备大小", group);
  packed_->setChecked(true);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(packed_);
  groupLayout->addWidget(keepLayout_);

  ok_ = new QPushButton("确定", this);
  ok_->setDefault(true);
  auto* cancel = new QPushButton("取消", this);
  // Goes through Confirm and not straight to accept, so an empty path is caught first.
  connect(ok_, &QPushButton::clicked, this, &CFreeSpaceDlg::Confirm);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(path_);
  pathRow->addWidget(browse);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(pathRow);
  layout->addWidget(group);
  layout->addLayout(buttons);
  resize(460, 200);
}

QString CFreeSpaceDlg::Path() const { return path_->text(); }
void CFreeSpaceDlg::SetPath(const QString& path) { path_->setText(path); }
uint8_t CFreeSpaceDlg::Mode() const { return packed_->isChecked() ? 0 : 1; }

void CFreeSpaceDlg::Browse() {
  // The save dialog asks before an existing file is replaced.
  QFileDialog dialog(this, "提取空闲空间");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(RawImageFilters());
  // Added to a name typed without a suffix.
  dialog.setDefaultSuffix(RawImageSuffix());
  // Leaving the save dialog without a choice keeps the path set before.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SetPath(dialog.selectedFiles().front());
}

void CFreeSpaceDlg::Confirm() {
  if (Path().isEmpty()) {
    messageBox_("Please select correct path");
    return;
  }
  accept();
}

}  // namespace tessaly::ui

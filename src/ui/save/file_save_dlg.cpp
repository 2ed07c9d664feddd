/*
 * Asks where to save files and how to treat name clashes and damaged names. Browse fills the
 * read-only path field, OnOk lets the dialog close only when that field has a text, and the caller
 * then reads TargetFolder and OptionBits. The widgets hold all the state, so both results follow
 * the current selection even before the dialog is accepted.
 */
#include "ui/save/file_save_dlg.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tessaly::ui {

// Converts to the platform's separators first, as the loop looks only for that one. With "/" as
// separator, "/data/out//" becomes "/data/out", while "/" stays because the loop stops at one
// character.
QString WithoutTrailingSeparator(QString folder) {
  folder = QDir::toNativeSeparators(folder);
  while (folder.size() > 1 && folder.endsWith(QDir::separator())) folder.chop(1);
  return folder;
}

CFileSaveDlg::CFileSaveDlg(QWidget* parent)
    : QDialog(parent),
      path_(new QLineEdit(this)),
      rename_(new QRadioButton("同名-重命名", this)),
      skipSame_(new QRadioButton("同名-跳过", this)),
      repair_(new QRadioButton("损坏名称-修复", this)),
      skipDamaged_(new QRadioButton("损坏名称-跳过", this)),
      hint_(new QLabel(this)) {
  setWindowTitle("保存文件");
  // The path comes only from the folder browser, so it is not typed by hand and needs no check of
  // its own here.
  path_->setReadOnly(true);
  path_->setMinimumWidth(320);
  auto* browse = new QPushButton("...", this);
  browse->setFixedWidth(32);
  connect(browse, &QPushButton::clicked, this, &CFileSaveDlg::Browse);
  browse_ = [this] {
    QFileDialog dialog(this, "请选择路径");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().front();
  };

  auto* sameGroup = new QGroupBox("文件名相同", this);
  auto* sameLayout = new QVBoxLayout(sameGroup);
  // Adding the buttons to a group box's layout makes the box their parent. Radio buttons exclude
  // each other per parent, so this is what makes the two pairs independent; with the dialog as
  // common parent, only one of the four could be checked.
  sameLayout->addWidget(rename_);
  sameLayout->addWidget(skipSame_);
  auto* damagedGroup = new QGroupBox("文件名被损坏", this);
  auto* damagedLayout = new QVBoxLayout(damagedGroup);
  damagedLayout->addWidget(repair_);
  damagedLayout->addWidget(skipDamaged_);
  // Names are repaired unless the user asks otherwise: a deleted FAT entry's
  // name starts with "?", and skipping damaged names would skip every one.
  rename_->setChecked(true);
  repair_->setChecked(true);

  auto* ok = new QPushButton("确定", this);
  auto* cancel = new QPushButton("取消", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CFileSaveDlg::OnOk);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(new QLabel("路径:", this));
  pathRow->addWidget(path_, 1);
  pathRow->addWidget(browse);
  auto* groups = new QHBoxLayout;
  groups->addWidget(sameGroup);
  groups->addWidget(damagedGroup);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(pathRow);
  layout->addLayout(groups);
  hint_->setStyleSheet("color: #CC0000;");
  hint_->hide();
  layout->addWidget(hint_);
  layout->addLayout(buttons);
}

// Replaces the path with the browser's answer. An unset browser counts as a cancel. The hint goes
// away only once a folder has been chosen.
void CFileSaveDlg::Browse() {
  // Cancelling the browser empties the path, so "确定" then does nothing.
  const QString chosen = browse_ ? browse_() : QString();
  path_->setText(chosen.isEmpty() ? QString() : WithoutTrailingSeparator(chosen));
  if (!chosen.isEmpty()) hint_->hide();
}

QString CFileSaveDlg::TargetFolder() const { return path_->text(); }

// Each pair gives one bit, 0 for its default choice: the initial state yields 0x00, skipping only
// damaged names yields 0x02, and skipping in both groups yields 0x03. ApplyTo clears exactly these
// two bits, so a new option here needs its mask widened too.
uint8_t CFileSaveDlg::OptionBits() const {
  return static_cast<uint8_t>((rename_->isChecked() ? 0 : 0x01) | (repair_->isChecked() ? 0 : 0x02));
}

void CFileSaveDlg::OnOk() {
  if (path_->text().isEmpty()) {
    // No folder chosen: stay open, and say why.
    hint_->setText("请先用 \"...\" 选择保存到的文件夹");
    hint_->show();
    return;
  }
  accept();
}

}  // namespace tessaly::ui

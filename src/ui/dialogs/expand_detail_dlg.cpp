/*
 * Lays out two exclusive radio buttons above a hint and one confirm button, and turns the selected
 * radio button into 1 or 0. The number does not tell whether the dialog was accepted, so the
 * caller must check the dialog result first.
 */
#include "ui/dialogs/expand_detail_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tessaly::ui {

CExpandDetailDlg::CExpandDetailDlg(QWidget* parent)
    : QDialog(parent), loop_(new QRadioButton("删除循环处理", this)), noLoop_(new QRadioButton("不循环处理", this)) {
  setWindowTitle("展开细节");
  // The window's close command is disabled: the choice is made with "确定",
  // or the mount is abandoned with Escape.
  setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~Qt::WindowCloseButtonHint &
                 ~Qt::WindowContextHelpButtonHint);
  // Confirming without touching anything therefore gives 0.
  noLoop_->setChecked(true);
  auto* hint = new QLabel("如果您找的是删除文件,建议循环处理,否则建议不循环处理。", this);
  hint->setWordWrap(true);
  auto* ok = new QPushButton("确定", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  // Constructed on the dialog, this layout becomes its top layout and takes over the button row
  // added last.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(loop_);
  layout->addWidget(noLoop_);
  layout->addWidget(hint);
  layout->addLayout(buttons);
}

uint8_t CExpandDetailDlg::FatLoopOption() const { return loop_->isChecked() ? 1 : 0; }

}  // namespace tessaly::ui

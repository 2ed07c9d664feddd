/*
 * Builds the hex view of one file: the bytes move into the dialog's document, and the hex control
 * reads them through a plain pointer to it.
 */
#include "ui/hex/file_hex_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/text/size_text.h"
#include "ui/hex/hex_edit.h"

namespace tessaly::ui {

CFileHexDlg::CFileHexDlg(QByteArray bytes, QWidget* parent)
    : QDialog(parent), doc_(std::move(bytes)), hex_(new CHexEdit(this)), size_(new QLineEdit(this)),
      show_(new QPushButton("查看", this)) {
  setWindowTitle("十六进制查看");
  setSizeGripEnabled(true);

  size_->setReadOnly(true);
  size_->setText(QString::fromStdString(SizeText(static_cast<uint64_t>(doc_.Size()))));
  show_->setVisible(false);
  // The same document is handed over again, so earlier edits stay while scroll position, caret and
  // selection go back to the start.
  connect(show_, &QPushButton::clicked, this, [this] { hex_->SetData(&doc_); });

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("读取文件大小:", this));
  top->addWidget(size_, 1);
  top->addWidget(show_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(hex_, 1);

  hex_->SetData(&doc_);
  // At 16 bytes per row the columns take 9 + 48 + 16 = 73 characters, so 80 leave some room.
  resize(hex_->CharWidth() * 80 + 60, 560);
}

}  // namespace tessaly::ui

// The file hex view "十六进制查看": the bytes of one file, fetched by the
// file data reader on the worker, in the hex control, with the count read as
// size text in "读取文件大小:". The dialog owns the bytes; edits stay in them.
#pragma once

#include <QDialog>

#include "ui/hex/hex_document.h"

class QLineEdit;
class QPushButton;

namespace tessaly::ui {

class CHexEdit;

class CFileHexDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CFileHexDlg(QByteArray bytes, QWidget* parent = nullptr);

  CHexEdit* HexEdit() const { return hex_; }
  QLineEdit* SizeField() const { return size_; }
  HexDocument& Document() { return doc_; }

 private:
  HexDocument doc_;
  CHexEdit* hex_;
  QLineEdit* size_;
  QPushButton* show_;  // "查看", hidden: shows the buffer again from its start
};

}  // namespace tessaly::ui

/*
 * Shows a file's bytes in a modal dialog whose one content widget follows from ClassifyPreview: a
 * picture view, a read-only text box or the hex control. ShowPreview builds the dialog on the
 * stack and blocks until it is closed. The dialog and the picture view paint the same hatch, so it
 * surrounds the content as well as a small picture.
 */
#include "ui/preview/file_view_dlg.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/hex/hex_document.h"
#include "ui/hex/hex_edit.h"

namespace tessaly::ui {

void PaintPreviewBackground(QPainter& painter, const QRect& rect) {
  painter.fillRect(rect, Qt::white);
  painter.fillRect(rect, QBrush(QColor(191, 191, 191), Qt::DiagCrossPattern));
}

PreviewImageView::PreviewImageView(QImage image, QWidget* parent)
    : QWidget(parent), image_(std::move(image)) {
  setMinimumSize(64, 64);
}

void PreviewImageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintPreviewBackground(p, rect());
  if (image_.isNull()) return;
  QSize size = image_.size();
  // An image is shrunk if it is too large on either side and never enlarged: 1600x600 in an
  // 800x600 view becomes 800x300 and starts 150 pixels down.
  if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, image_);
}

CFileViewDlg::CFileViewDlg(QByteArray bytes, const QString& fileType, QWidget* parent)
    : QDialog(parent), fileType_(fileType) {
  setWindowTitle("文件预览");
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);  // the hatch shows around the content

  PreviewContent content = ClassifyPreview(bytes, fileType);
  kind_ = content.kind;
  switch (kind_) {
    case PreviewKind::Image:
      content_ = new PreviewImageView(std::move(content.image), this);
      // The picture view paints the hatch itself, so it may take the whole dialog.
      layout->setContentsMargins(0, 0, 0, 0);
      break;
    case PreviewKind::Text: {
      auto* text = new QPlainTextEdit(this);
      text->setReadOnly(true);
      text->setLineWrapMode(QPlainTextEdit::NoWrap);
      if (content.truncated) content.text += QStringLiteral("\n…");
      text->setPlainText(content.text);
      content_ = text;
      break;
    }
    case PreviewKind::Hex: {
      // Classification is finished with the bytes, so they can be moved. The dialog owns the
      // document; the control gets a bare pointer to it.
      doc_ = std::make_unique<HexDocument>(std::move(bytes));
      auto* hex = new CHexEdit(this);
      hex->SetData(doc_.get());
      content_ = hex;
      break;
    }
  }
  layout->addWidget(content_);
  resize(800, 600);
}

// Without the explicit delete, the member doc_ would go before QWidget's destructor deletes the
// child widgets.
CFileViewDlg::~CFileViewDlg() {
  // The hex control must not outlive the document it points at.
  delete content_;
  content_ = nullptr;
}

void CFileViewDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintPreviewBackground(p, rect());
}

void ShowPreview(QWidget* parent, QByteArray bytes, const QString& fileName) {
  CFileViewDlg dialog(std::move(bytes), FileTypeOfName(fileName), parent);
  dialog.exec();
}

}  // namespace tessaly::ui

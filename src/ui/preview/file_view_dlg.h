// CFileViewDlg, the file preview "文件预览": shows a file's bytes as a
// picture, as text or in the hex control, whichever their content allows,
// on a diagonally cross-hatched background. Resizable and modal.
#pragma once

#include <QDialog>
#include <QImage>

#include <memory>

#include "ui/preview/preview_content.h"

namespace tessaly::ui {

class CHexEdit;
class HexDocument;

// The picture, centred and scaled down to fit, over the hatched background.
class PreviewImageView : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewImageView(QImage image, QWidget* parent = nullptr);
  const QImage& Image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

class CFileViewDlg : public QDialog {
  Q_OBJECT
 public:
  // `bytes` (their count is bytes.size()) and the file type, the text after
  // the first "." of the file name.
  CFileViewDlg(QByteArray bytes, const QString& fileType, QWidget* parent = nullptr);
  ~CFileViewDlg() override;

  PreviewKind Kind() const { return kind_; }
  QWidget* ContentWidget() const { return content_; }
  const QString& FileType() const { return fileType_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PreviewKind kind_ = PreviewKind::Hex;
  QString fileType_;
  std::unique_ptr<HexDocument> doc_;  // the hex form only
  QWidget* content_ = nullptr;
};

// The hatch: RGB(191,191,191) diagonal cross lines on white.
void PaintPreviewBackground(QPainter& painter, const QRect& rect);

// Shows the preview modally. GUI thread only.
void ShowPreview(QWidget* parent, QByteArray bytes, const QString& fileName);

}  // namespace tessaly::ui

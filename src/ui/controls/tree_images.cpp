/*
 * Builds the icon list that rows index by image number, drawing on the application's current
 * style, so the QApplication must exist before the call.
 */
#include "ui/controls/tree_images.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include "ui/controls/text_colours.h"

namespace tessaly::ui {

// A red wash over the folder image marks a deleted folder.
static QIcon Tinted(const QIcon& icon, const QColor& color) {
  QPixmap pixmap = icon.pixmap(16, 16);
  QPainter painter(&pixmap);
  // SourceAtop paints only where the icon already has pixels, so its transparent surround stays
  // clear; alpha 150 of 255 lets the folder show through the wash.
  painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  painter.fillRect(pixmap.rect(), QColor(color.red(), color.green(), color.blue(), 150));
  painter.end();
  return QIcon(pixmap);
}

std::vector<QIcon> TreeImages() {
  QStyle* style = QApplication::style();
  const QIcon folder = style->standardIcon(QStyle::SP_DirIcon);
  const QIcon file = style->standardIcon(QStyle::SP_FileIcon);
  // Every slot starts as the file icon, so indices 1 to 11 are valid too.
  std::vector<QIcon> images(14, file);
  images[kImageFolder] = folder;
  images[kImageDeletedFolder] = Tinted(folder, RedText());
  images[kImageDevice] = style->standardIcon(QStyle::SP_DriveHDIcon);
  return images;
}

}  // namespace tessaly::ui

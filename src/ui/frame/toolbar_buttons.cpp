/*
 * Redraws icons of varying size onto square transparent canvases and gives a toolbar's buttons one
 * common size.
 */
#include "ui/frame/toolbar_buttons.h"

#include <QAction>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>

namespace tessaly::ui {

QIcon ToolbarImage(const QIcon& icon) {
  const QSize want(kToolbarImageSize, kToolbarImageSize);
  QPixmap pixmap = icon.pixmap(want);
  if (pixmap.isNull()) return QIcon();
  // QIcon may return less than was asked for. A 22x22 image grows to 32x32, while a 22x11 one
  // becomes 32x16 and is drawn 8 pixels down.
  if (pixmap.deviceIndependentSize().toSize() != want)
    pixmap = pixmap.scaled(want * pixmap.devicePixelRatio(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // Centred on a canvas of exactly the wanted size, should the aspect differ.
  QPixmap canvas(want);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  const QSize drawn = pixmap.deviceIndependentSize().toSize();
  painter.drawPixmap((want.width() - drawn.width()) / 2, (want.height() - drawn.height()) / 2, pixmap);
  painter.end();
  return QIcon(canvas);
}

QIcon StackedImage(const QIcon& icon) {
  const int size = kToolbarImageSize;
  const QPixmap one = icon.pixmap(size * 3 / 4, size * 3 / 4);
  if (one.isNull()) return QIcon();
  QPixmap canvas(size, size);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  // With size 32 each copy is 24 pixels wide and shifted by 8, so the pair just fills the canvas;
  // the lower left one is drawn last and lies in front.
  painter.drawPixmap(size / 4, 0, one);
  painter.drawPixmap(0, size / 4, one);
  painter.end();
  return QIcon(canvas);
}

void MakeToolButtonsAlike(QToolBar* bar) {
  QSize size = kToolbarButtonSize;
  QList<QToolButton*> buttons;
  for (QAction* action : bar->actions()) {
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
    if (button == nullptr) continue;
    buttons << button;
    // Width and height grow separately: hints of 70x48 and 55x52 give 70x52. Labels and icons must
    // be set before this runs, as the size is fixed afterwards.
    size = size.expandedTo(button->sizeHint());
  }
  for (QToolButton* button : buttons) button->setFixedSize(size);
}

}  // namespace tessaly::ui

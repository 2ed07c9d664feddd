#include "ui/frame/dock_height_keeper.h"

#include <QDockWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>

namespace tessaly::ui {

DockHeightKeeper::DockHeightKeeper(QMainWindow* window, QDockWidget* dock, int height)
    : QObject(window), window_(window), dock_(dock), wanted_(height) {
  window->installEventFilter(this);
  dock->installEventFilter(this);
}

bool DockHeightKeeper::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Resize || dock_ == nullptr) return false;
  if (watched == window_) {
    // The window's layout resizes the pane after this event: look once it has.
    if (!restorePending_) {
      restorePending_ = true;
      QTimer::singleShot(0, this, &DockHeightKeeper::Restore);
    }
  } else if (watched == dock_ && QGuiApplication::mouseButtons() != Qt::NoButton && !dock_->isFloating()) {
    // The pane resized while a button is held inside the program: the
    // operator drags the separator (window frames belong to the window manager).
    wanted_ = dock_->height();
    dragged_ = true;
  }
  return false;
}

void DockHeightKeeper::Restore() {
  // Until the operator sets a height, a tall window gives the pane a quarter of its height.
  const int wanted = dragged_ ? wanted_ : std::max(wanted_, window_->height() / 4);
  if (dock_ != nullptr && !dock_->isFloating() && dock_->isVisible() && dock_->height() < wanted) {
    // Never more than half the window: the tabs keep room.
    const int height = std::min(wanted, window_->height() / 2);
    if (height > dock_->height()) window_->resizeDocks({dock_.data()}, {height}, Qt::Vertical);
  }
  restorePending_ = false;
}

}  // namespace tessaly::ui

// Keeps a bottom dock pane at the height the operator gave it: when the main
// window shrinks the pane shrinks with it, and when the window grows again
// the pane gets its height back instead of leaving all the gain to the
// central widget. Until the operator drags it, the pane takes the larger of
// its initial height and a quarter of the window.
#pragma once

#include <QObject>
#include <QPointer>

class QDockWidget;
class QMainWindow;

namespace tessaly::ui {

class DockHeightKeeper : public QObject {
  Q_OBJECT
 public:
  DockHeightKeeper(QMainWindow* window, QDockWidget* dock, int height);
  int WantedHeight() const { return wanted_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Restore();

  QMainWindow* window_;
  QPointer<QDockWidget> dock_;
  int wanted_;
  bool restorePending_ = false;
  bool dragged_ = false;  // the operator chose the height
};

}  // namespace tessaly::ui

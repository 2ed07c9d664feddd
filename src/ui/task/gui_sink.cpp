#include "ui/task/gui_sink.h"

#include <QCoreApplication>
#include <QThread>

namespace tessaly::ui {

intptr_t GuiSink::Deliver(uint32_t message, uintptr_t wParam, uintptr_t lParam) {
  if (closing_ != nullptr && closing_->load()) return 0;
  auto* window = dynamic_cast<MessageWindow*>(window_.data());
  if (window == nullptr) return 0;
  return window->HandleMessage(message, wParam, lParam);
}

intptr_t GuiSink::Send(uint32_t message, uintptr_t wParam, uintptr_t lParam) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return 0;
  if (QThread::currentThread() == app->thread()) return Deliver(message, wParam, lParam);
  // The application object lives as long as the GUI thread runs its loop, so
  // it is a safe context even when the target window is destroyed meanwhile.
  intptr_t result = 0;
  QMetaObject::invokeMethod(
      app, [&] { result = Deliver(message, wParam, lParam); }, Qt::BlockingQueuedConnection);
  return result;
}

}  // namespace tessaly::ui

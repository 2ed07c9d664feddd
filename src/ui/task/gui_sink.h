// Delivery of engine messages to windows. A window that accepts messages
// implements MessageWindow; a GuiSink is the MessageSink the engine is handed
// for it. From a worker thread the sink hands the message to the GUI thread
// and waits until it has been handled, so payloads on the worker's stack stay
// valid. The GUI thread never waits for a worker, which keeps this free of
// deadlocks.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>

#include "engine/task/task_state.h"

namespace tessaly::ui {

class MessageWindow {
 public:
  virtual ~MessageWindow() = default;
  virtual intptr_t HandleMessage(uint32_t message, uintptr_t wParam, uintptr_t lParam) = 0;
  // Around a batch of log lines handed over at once: a window may put off
  // what it need do only once per batch (scrolling to the last line).
  virtual void BeginBatch() {}
  virtual void EndBatch() {}
};

class GuiSink : public MessageSink {
 public:
  GuiSink() = default;
  // `window` must be a QObject that also implements MessageWindow.
  explicit GuiSink(QObject* window) : window_(window) {}
  void SetWindow(QObject* window) { window_ = window; }  // GUI thread only
  QObject* Window() const { return window_.data(); }
  // While *closing is true (set on the GUI thread when the sink's owner goes
  // away) messages are dropped on arrival and answer 0.
  void SetClosingFlag(const std::atomic<bool>* closing) { closing_ = closing; }

  // A message for a window that no longer exists goes nowhere and answers 0.
  intptr_t Send(uint32_t message, uintptr_t wParam, uintptr_t lParam) override;

 private:
  intptr_t Deliver(uint32_t message, uintptr_t wParam, uintptr_t lParam);

  QPointer<QObject> window_;  // read and written on the GUI thread only
  const std::atomic<bool>* closing_ = nullptr;
};

}  // namespace tessaly::ui

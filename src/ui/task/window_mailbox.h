// How a worker's messages reach the windows without the worker waiting for
// the window on each one. A worker's log lines and progress messages are
// copied into the mailbox and handed to the GUI thread in batches, at most
// about 30 times a second: log lines in the order they were sent, each run
// of progress messages to a window folded into the state it leads to (see
// progress_fold.h). Messages the mailbox does not know (the close request
// among them) and every message sent on the GUI thread are delivered at
// once, after what is already waiting, so that nothing overtakes an earlier
// message.
//
// A worker waits for the GUI thread only for those messages, for Flush, and
// when many log lines are waiting (so the waiting lines stay bounded).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <string>
#include <variant>
#include <vector>

#include "engine/task/task_state.h"
#include "ui/task/progress_fold.h"

namespace tessaly::ui {

class QueuedSink;

class WindowMailbox : public QObject {
  Q_OBJECT
 public:
  // Created on the GUI thread. While *closing is true (the owner is going
  // away) messages are dropped and nobody waits.
  explicit WindowMailbox(const std::atomic<bool>* closing, QObject* parent = nullptr);
  ~WindowMailbox() override;

  // The longest a waiting message waits for its batch, in milliseconds.
  static constexpr int kBatchIntervalMs = 33;
  // Log lines waiting beyond this make the sending worker wait.
  static constexpr size_t kMaxWaitingLines = 8192;

  // Any thread: delivers `message` to the sink's window in its turn.
  intptr_t Send(QueuedSink& sink, uint32_t message, uintptr_t wParam, uintptr_t lParam);
  // Any thread: returns when everything sent before has been delivered.
  void Flush();
  // Wakes a worker waiting for room; called once the owner's closing flag is set.
  void WakeWaiters();

 private:
  struct LogLetter {
    uint8_t level = 0;
    std::string source;
    std::string message;
  };
  using Letter = std::variant<LogLetter, ProgressRun, ScanRun>;
  struct Envelope {
    QueuedSink* sink;
    Letter letter;
  };

  bool Closing() const { return closing_ != nullptr && closing_->load(); }
  bool OnGuiThread() const;
  // Folds a progress message into the waiting run of its window, or starts one.
  template <class Run>
  Run& RunFor(QueuedSink& sink);
  void Post(std::unique_lock<std::mutex>& lock);  // after adding: asks for a batch
  void ScheduleBatch();                           // GUI thread
  void Deliver();                                 // GUI thread: everything waiting, in order
  intptr_t DeliverNow(QueuedSink& sink, uint32_t message, uintptr_t wParam, uintptr_t lParam);

  const std::atomic<bool>* closing_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::vector<Envelope> letters_;  // guarded by mutex_
  // Where each window's waiting progress run is in letters_ (guarded by mutex_).
  std::vector<std::pair<QueuedSink*, size_t>> runs_;
  size_t waitingLines_ = 0;        // guarded by mutex_
  bool batchAsked_ = false;        // guarded by mutex_
  // GUI thread only:
  QTimer timer_;
  QElapsedTimer sinceBatch_;
  bool delivering_ = false;
};

// The MessageSink a worker is handed for one window: it sends through the
// mailbox. The window is set and read on the GUI thread only.
class QueuedSink : public MessageSink {
 public:
  explicit QueuedSink(WindowMailbox* mailbox) : mailbox_(mailbox) {}
  // `window` must be a QObject that also implements MessageWindow.
  void SetWindow(QObject* window) { window_ = window; }
  QObject* Window() const { return window_.data(); }
  intptr_t Send(uint32_t message, uintptr_t wParam, uintptr_t lParam) override {
    return mailbox_->Send(*this, message, wParam, lParam);
  }

 private:
  WindowMailbox* mailbox_;
  QPointer<QObject> window_;
};

}  // namespace tessaly::ui

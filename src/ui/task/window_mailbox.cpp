#include "ui/task/window_mailbox.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

#include "ui/task/gui_sink.h"

namespace tessaly::ui {

WindowMailbox::WindowMailbox(const std::atomic<bool>* closing, QObject* parent) : QObject(parent), closing_(closing) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &WindowMailbox::Deliver);
}

WindowMailbox::~WindowMailbox() = default;

bool WindowMailbox::OnGuiThread() const {
  QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

void WindowMailbox::WakeWaiters() {
  // Taking the lock orders the closing flag before any waiter's next check.
  { std::lock_guard<std::mutex> lock(mutex_); }
  room_.notify_all();
}

template <class Run>
Run& WindowMailbox::RunFor(QueuedSink& sink) {
  // A window has at most one waiting run of each kind: it is found among the
  // last few letters' runs, not by walking the waiting log lines.
  for (const auto& [owner, index] : runs_) {
    if (owner == &sink && std::holds_alternative<Run>(letters_[index].letter))
      return std::get<Run>(letters_[index].letter);
  }
  runs_.emplace_back(&sink, letters_.size());
  letters_.push_back({&sink, Run{}});
  return std::get<Run>(letters_.back().letter);
}

void WindowMailbox::Post(std::unique_lock<std::mutex>& lock) {
  if (batchAsked_) return;
  batchAsked_ = true;
  lock.unlock();
  // Queued to this object: dropped with it when the owner goes away.
  QMetaObject::invokeMethod(this, [this] { ScheduleBatch(); }, Qt::QueuedConnection);
}

intptr_t WindowMailbox::Send(QueuedSink& sink, uint32_t message, uintptr_t wParam, uintptr_t lParam) {
  if (Closing()) return 0;
  if (OnGuiThread()) {
    Deliver();  // what waits goes first
    return DeliverNow(sink, message, wParam, lParam);
  }
  switch (message) {
    case WM_TASK_LOG: {
      if (wParam == 0) return 0;
      const auto* entry = reinterpret_cast<const LogEntry*>(wParam);
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [this] { return waitingLines_ < kMaxWaitingLines || Closing(); });
      if (Closing()) return 0;
      letters_.push_back({&sink, LogLetter{entry->level, entry->source, entry->message}});
      ++waitingLines_;
      Post(lock);
      return 0;
    }
    case WM_TASK_PROGRESS_RANGE:
    case WM_TASK_PROGRESS_POS:
    case WM_TASK_PROGRESS_STEP: {
      const uint32_t value = wParam != 0 ? *reinterpret_cast<const uint32_t*>(wParam) : 0;
      std::unique_lock<std::mutex> lock(mutex_);
      RunFor<ProgressRun>(sink).Add(message, message == WM_TASK_PROGRESS_STEP ? 0 : value);
      Post(lock);
      return 0;
    }
    case WM_SCAN_PROGRESS: {
      if (wParam == 0 || lParam == 0) return 0;
      std::unique_lock<std::mutex> lock(mutex_);
      RunFor<ScanRun>(sink).Add(*reinterpret_cast<const ScanProgress*>(wParam),
                                *reinterpret_cast<const uint8_t*>(lParam));
      Post(lock);
      return 0;
    }
    default: {
      // Handed over and waited for: the payload stays on the sender's stack.
      intptr_t result = 0;
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [&] {
            if (Closing()) return;
            Deliver();
            result = DeliverNow(sink, message, wParam, lParam);
          },
          Qt::BlockingQueuedConnection);
      return result;
    }
  }
}

void WindowMailbox::Flush() {
  if (Closing()) return;
  if (OnGuiThread()) {
    Deliver();
    return;
  }
  // Through the application object, which the owner's destructor keeps
  // serving while it waits for its worker.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this] {
        if (!Closing()) Deliver();
      },
      Qt::BlockingQueuedConnection);
}

void WindowMailbox::ScheduleBatch() {
  if (timer_.isActive()) return;
  const qint64 since = sinceBatch_.isValid() ? sinceBatch_.elapsed() : kBatchIntervalMs;
  if (since >= kBatchIntervalMs)
    Deliver();
  else
    timer_.start(static_cast<int>(kBatchIntervalMs - since));
}

void WindowMailbox::Deliver() {
  // A window that sends while it handles a delivered message is served
  // directly; the rest of the batch keeps its order.
  if (delivering_) return;
  std::vector<Envelope> letters;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    letters.swap(letters_);
    runs_.clear();
    waitingLines_ = 0;
    batchAsked_ = false;
  }
  room_.notify_all();
  timer_.stop();
  sinceBatch_.start();
  if (letters.empty() || Closing()) return;

  delivering_ = true;
  std::vector<QPointer<QObject>> batching;  // windows told that lines come in a batch
  for (Envelope& envelope : letters) {
    QObject* object = envelope.sink->Window();
    auto* window = dynamic_cast<MessageWindow*>(object);
    if (window == nullptr) continue;
    if (auto* line = std::get_if<LogLetter>(&envelope.letter)) {
      if (std::find(batching.begin(), batching.end(), object) == batching.end()) {
        batching.emplace_back(object);
        window->BeginBatch();
      }
      LogEntry entry;
      entry.level = line->level;
      entry.source = std::move(line->source);
      entry.message = std::move(line->message);
      window->HandleMessage(WM_TASK_LOG, reinterpret_cast<uintptr_t>(&entry), 0);
    } else if (auto* run = std::get_if<ProgressRun>(&envelope.letter)) {
      run->Replay(*window);
    } else if (auto* scan = std::get_if<ScanRun>(&envelope.letter)) {
      scan->Replay(*window);
    }
  }
  for (const QPointer<QObject>& object : batching) {
    if (auto* window = dynamic_cast<MessageWindow*>(object.data())) window->EndBatch();
  }
  delivering_ = false;
}

intptr_t WindowMailbox::DeliverNow(QueuedSink& sink, uint32_t message, uintptr_t wParam, uintptr_t lParam) {
  auto* window = dynamic_cast<MessageWindow*>(sink.Window());
  return window != nullptr ? window->HandleMessage(message, wParam, lParam) : 0;
}

}  // namespace tessaly::ui

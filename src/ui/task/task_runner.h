// The launcher/worker shape shared by every long operation. A launcher on the
// GUI thread refuses to start while a worker runs, resolves the selection,
// shows a progress window and starts one worker; the worker runs one engine
// operation with the TaskContext, whose windows are sinks of the runner's
// mailbox (log lines and progress reach the windows in batches, so the
// worker never waits for the window on each message), and closes its
// progress window when done. Only one worker runs in the whole process.
#pragma once

#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

#include "engine/device/device_info.h"
#include "engine/task/task_state.h"
#include "ui/task/gui_sink.h"
#include "ui/task/progress_dlg.h"
#include "ui/task/window_mailbox.h"

class QWidget;

namespace tessaly::ui {

class TaskRunner {
 public:
  explicit TaskRunner(QWidget* dialogParent);
  // A worker still running is asked to stop and waited for: it uses this
  // runner's context and sinks. What it sends meanwhile is answered but
  // dropped, since the windows and the runner's owner are going away.
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  TaskContext& Context() { return context_; }
  const TaskContext& Context() const { return context_; }
  void SetLogWindow(QObject* window) { logSink_.SetWindow(window); }
  MessageSink* LogSink() { return &logSink_; }

  void Log(const QString& source, const QString& message, int level);
  // Launcher step 1: logs the busy warning and answers true while a worker runs.
  bool RefuseIfBusy();

  void ShowProgress(const QString& title);
  void ShowSaveProgress();
  void UseScanPanel(QObject* panel);  // the scan page is the progress window of a scan
  CMyProgressDlg* ProgressDialog() const { return progress_.data(); }
  CSaveFileProgessDlg* SaveProgressDialog() const { return saveProgress_.data(); }

  // Which window the worker closes when it is done.
  enum class CloseWindow { None, Progress, SaveProgress };

  // Sets TaskRunning and runs `work` on a new worker thread. The worker clears
  // CancelRequested on start; at the end it waits until everything it sent
  // has reached the windows, clears TaskRunning and then sends the close
  // request to the window `close` names. `thenOnGui`, when given, runs
  // on the GUI thread after that (a worker never creates a window itself:
  // this is where the viewers are shown).
  void StartWorker(std::function<void(TaskContext&)> work, CloseWindow close = CloseWindow::Progress,
                   std::function<void()> thenOnGui = {});
  void StartWorker(std::function<void(TaskContext&)> work, bool closeProgress) {
    StartWorker(std::move(work), closeProgress ? CloseWindow::Progress : CloseWindow::None);
  }

  // Runs the GUI event loop until no worker runs (messages keep being
  // delivered meanwhile); false on timeout.
  static bool WaitUntilIdle(int timeoutMs);

  // Runs `call` on the GUI thread and waits until it has run (at once when
  // called there), after the messages the worker sent before. For a worker's
  // final refill of its windows; skipped when the worker's runner is being
  // destroyed.
  static void RunOnGui(const std::function<void()>& call);

 private:
  QWidget* dialogParent_;
  TaskContext context_;
  std::atomic<bool> closing_{false};  // written on the GUI thread, read by the mailbox everywhere
  WindowMailbox mailbox_{&closing_};
  QueuedSink logSink_{&mailbox_};
  QueuedSink progressSink_{&mailbox_};
  QueuedSink saveProgressSink_{&mailbox_};
  QPointer<CMyProgressDlg> progress_;
  QPointer<CSaveFileProgessDlg> saveProgress_;
  QPointer<QThread> worker_;
  // Receives the worker's after-work call, so that a call still queued when
  // the runner goes away is dropped with it.
  std::unique_ptr<QObject> afterWork_;
};

}  // namespace tessaly::ui

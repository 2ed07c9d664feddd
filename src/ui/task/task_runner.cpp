#include "ui/task/task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include "ui/task/progress_dlg.h"

namespace tessaly::ui {

// Worker threads not yet finished (GUI thread only); a worker still delivering
// its close request counts, so nobody tears the windows down under it.
static int liveWorkers = 0;

// On a worker thread: the closing flag and the mailbox of the runner that started it.
static thread_local const std::atomic<bool>* workerClosing = nullptr;
static thread_local WindowMailbox* workerMailbox = nullptr;

TaskRunner::TaskRunner(QWidget* dialogParent) : dialogParent_(dialogParent), afterWork_(new QObject) {
  context_.logWindow = &logSink_;
  context_.progressWindow = &progressSink_;
  context_.saveProgressWindow = &saveProgressSink_;
}

TaskRunner::~TaskRunner() {
  closing_.store(true);
  mailbox_.WakeWaiters();
  QCoreApplication* app = QCoreApplication::instance();
  if (!worker_ || worker_->isFinished() || app == nullptr) return;
  CancelRequested.store(1);
  // The worker may be waiting for this thread to take a message: serve only
  // those deliveries (they are dropped now), nothing else of the event loop,
  // since the owner of this runner is half destroyed.
  while (!worker_->wait(QDeadlineTimer(10))) QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
}

void TaskRunner::Log(const QString& source, const QString& message, int level) {
  tessaly::Log(&logSink_, source.toStdString(), message.toStdString(), static_cast<uint8_t>(level));
}

bool TaskRunner::RefuseIfBusy() {
  if (TaskRunning.load() == 0) return false;
  Log("warning", "The other threads is working,please wait...", 2);
  return true;
}

void TaskRunner::ShowProgress(const QString& title) {
  if (!progress_) progress_ = new CMyProgressDlg(dialogParent_);
  progress_->SetTitle(title);
  CancelRequested.store(0);
  progress_->show();
  progressSink_.SetWindow(progress_.data());
}

void TaskRunner::ShowSaveProgress() {
  if (!saveProgress_) saveProgress_ = new CSaveFileProgessDlg(dialogParent_);
  saveProgress_->show();
  saveProgressSink_.SetWindow(saveProgress_.data());
  BytesSaved.store(0);
}

void TaskRunner::UseScanPanel(QObject* panel) { progressSink_.SetWindow(panel); }

void TaskRunner::StartWorker(std::function<void(TaskContext&)> work, CloseWindow close,
                             std::function<void()> thenOnGui) {
  TaskRunning.store(1);
  TaskContext* context = &context_;
  MessageSink* window = close == CloseWindow::Progress       ? static_cast<MessageSink*>(&progressSink_)
                        : close == CloseWindow::SaveProgress ? &saveProgressSink_
                                                             : nullptr;
  const std::atomic<bool>* closing = &closing_;
  WindowMailbox* mailbox = &mailbox_;
  QObject* afterWork = afterWork_.get();
  QThread* worker = QThread::create([work = std::move(work), context, window, then = std::move(thenOnGui), closing,
                                     mailbox, afterWork] {
    workerClosing = closing;
    workerMailbox = mailbox;
    TaskRunning.store(1);
    CancelRequested.store(0);
    work(*context);
    // Whoever sees the worker done sees every line and count it sent.
    mailbox->Flush();
    TaskRunning.store(0);
    if (window != nullptr) SendClose(window);
    // Queued, not waited for: the GUI thread may open a modal window here.
    if (then) QMetaObject::invokeMethod(afterWork, then, Qt::QueuedConnection);
  });
  worker_ = worker;
  ++liveWorkers;
  QObject::connect(worker, &QThread::finished, worker, [worker] {
    --liveWorkers;
    worker->deleteLater();
  });
  worker->start();
}

bool TaskRunner::WaitUntilIdle(int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (TaskRunning.load() != 0 || liveWorkers > 0) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void TaskRunner::RunOnGui(const std::function<void()>& call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    call();
    return;
  }
  const std::atomic<bool>* closing = workerClosing;
  WindowMailbox* mailbox = workerMailbox;
  QMetaObject::invokeMethod(
      app,
      [&] {
        if (closing != nullptr && closing->load()) return;
        if (mailbox != nullptr) mailbox->Flush();  // on the GUI thread: delivers what waits
        call();
      },
      Qt::BlockingQueuedConnection);
}

}  // namespace tessaly::ui

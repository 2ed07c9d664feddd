// Engine messages from a worker thread reach the windows on the GUI thread,
// the launcher refuses a second worker, and the progress windows read their
// messages as the engine sends them.
#include <QElapsedTimer>
#include <QProgressBar>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "engine/text/size_text.h"
#include "ui/log/output_wnd.h"
#include "ui/task/progress_dlg.h"
#include "ui/task/scan_dlg.h"
#include "ui/task/task_runner.h"
#include "ui/task/window_mailbox.h"

using namespace tessaly;
using namespace tessaly::ui;

// How long a test waits for a state a worker brings about: generous, since a
// loaded machine may leave a thread unscheduled for seconds.
constexpr int kWaitMs = 60000;

// A test's own sending thread, joined on every way out of the test (a failed
// check returns early); the GUI thread serves its messages until it ends.
class SenderThread {
 public:
  template <class Body>
  explicit SenderThread(Body body) : thread_([this, body = std::move(body)] {
    body();
    done_ = true;
  }) {}
  ~SenderThread() {
    while (!done_) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    thread_.join();
  }
  bool Done() const { return done_; }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Records on which thread each message arrives and answers with its id.
class Recorder : public QObject, public MessageWindow {
 public:
  intptr_t HandleMessage(uint32_t message, uintptr_t wParam, uintptr_t) override {
    onGuiThread = onGuiThread && QThread::currentThread() == thread();
    if (message == WM_TASK_LOG) texts << QString::fromStdString(reinterpret_cast<const LogEntry*>(wParam)->message);
    return message;
  }
  bool onGuiThread = true;
  QStringList texts;
};

class TaskRunnerTest : public QObject {
  Q_OBJECT
 private slots:
  void workerMessagesArriveInOrderOnGuiThread();
  void missingWindowDropsMessages();
  void launcherRefusesSecondWorker();
  void runnerGoneStopsItsWorker();
  void progressBarMessages();
  void saveRemainingTime();
  void scanPanelProgress();
  void workerNeverWaitsForTheWindowPerMessage();
  void batchedProgressEndsWhereEveryMessageWould();
};

void TaskRunnerTest::workerMessagesArriveInOrderOnGuiThread() {
  Recorder recorder;
  GuiSink sink(&recorder);
  std::atomic<int> answersOk{0};
  SenderThread worker([&] {
    for (int i = 0; i < 300; ++i) {
      LogEntry entry;  // on the worker's stack: valid only during the send
      entry.message = "line " + std::to_string(i);
      if (sink.Send(WM_TASK_LOG, reinterpret_cast<uintptr_t>(&entry), 0) == WM_TASK_LOG) ++answersOk;
    }
  });
  QTRY_VERIFY_WITH_TIMEOUT(worker.Done(), kWaitMs);
  QCOMPARE(answersOk.load(), 300);
  QVERIFY(recorder.onGuiThread);
  QCOMPARE(recorder.texts.size(), 300);
  QCOMPARE(recorder.texts.first(), QString("line 0"));
  QCOMPARE(recorder.texts.last(), QString("line 299"));
}

void TaskRunnerTest::missingWindowDropsMessages() {
  GuiSink sink;
  {
    auto* recorder = new Recorder;
    sink.SetWindow(recorder);
    delete recorder;
  }
  std::atomic<intptr_t> answer{-1};
  SenderThread worker([&] {
    Log(&sink, "s", "nobody listens", 0);
    answer = sink.Send(WM_TASK_PROGRESS_STEP, 0, 0);
  });
  QTRY_VERIFY_WITH_TIMEOUT(worker.Done(), kWaitMs);
  QCOMPARE(answer.load(), intptr_t{0});
}

void TaskRunnerTest::launcherRefusesSecondWorker() {
  COutputWnd log;
  log.Clear();
  // The worker waits for `release`: it outlives the runner, and is set on
  // every way out of the test so that the runner can end its worker.
  std::atomic<bool> release{false};
  std::atomic<int> cancelSeen{-1};
  TaskRunner runner(nullptr);
  const auto releaseOnExit = qScopeGuard([&] { release = true; });
  runner.SetLogWindow(&log);
  QVERIFY(!runner.RefuseIfBusy());
  runner.ShowProgress("Quick Scan");
  QCOMPARE(runner.ProgressDialog()->windowTitle(), QString("Quick Scan"));
  QCOMPARE(runner.ProgressDialog()->TextLine(), QString("Quick Scan,please wait..."));

  CancelRequested = 1;  // a Stop pressed earlier does not reach the next worker
  runner.StartWorker([&](TaskContext& context) {
    cancelSeen = CancelRequested.load();
    Log(context.logWindow, "Quick Scan", "Quick scan: img,please wait...", 0);
    SendProgressRange(context.progressWindow, 10);
    SendProgressPos(context.progressWindow, 4);
    while (!release) QThread::msleep(2);
    Log(context.logWindow, "Quick Scan", "Quick scan: img completed", 0);
  });
  QCOMPARE(TaskRunning.load(), 1);
  // The log line and the two progress messages arrive one after the other:
  // each is waited for itself.
  QTRY_COMPARE_WITH_TIMEOUT(log.LineCount(), 1, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(runner.ProgressDialog()->Bar()->maximum(), 10, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(runner.ProgressDialog()->Bar()->value(), 4, kWaitMs);
  QVERIFY(runner.RefuseIfBusy());
  QCOMPARE(log.LineCount(), 2);
  QCOMPARE(log.List()->item(1, 2)->text(), QString("The other threads is working,please wait..."));
  QCOMPARE(log.List()->item(1, 0)->text(), QString("warning"));
  release = true;
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCOMPARE(cancelSeen.load(), 0);
  QCOMPARE(TaskRunning.load(), 0);
  QTRY_COMPARE_WITH_TIMEOUT(log.LineCount(), 3, kWaitMs);
  // Closed and destroyed by the worker's close request.
  QTRY_VERIFY_WITH_TIMEOUT(runner.ProgressDialog() == nullptr, kWaitMs);
}

void TaskRunnerTest::runnerGoneStopsItsWorker() {
  // A window closed while its worker runs (the program quits during a scan):
  // the runner stops the worker and waits for it; what the worker still
  // sends is answered but reaches no window, its refill and its after-work
  // call do not run.
  COutputWnd log;
  log.Clear();
  std::atomic<int> sent{0};
  std::atomic<bool> ended{false};
  bool refilled = false;
  bool afterWorkRan = false;
  auto runner = std::make_unique<TaskRunner>(nullptr);
  runner->SetLogWindow(&log);
  runner->ShowProgress("Deep Scan");
  QPointer<CMyProgressDlg> dialog = runner->ProgressDialog();
  runner->StartWorker(
      [&](TaskContext& context) {
        while (!IsCancelRequested()) {  // an engine loop
          Log(context.logWindow, "Deep Scan", "reading", 0);
          SendProgressStep(context.progressWindow);
          ++sent;
        }
        TaskRunner::RunOnGui([&] { refilled = true; });
        ended = true;
      },
      TaskRunner::CloseWindow::Progress, [&] { afterWorkRan = true; });
  QTRY_VERIFY_WITH_TIMEOUT(sent.load() >= 3, kWaitMs);
  runner.reset();
  QVERIFY(ended);
  const int linesAtClose = log.LineCount();
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  QVERIFY(!refilled);
  QVERIFY(!afterWorkRan);
  QCOMPARE(log.LineCount(), linesAtClose);
  QVERIFY(dialog != nullptr);  // its close request was dropped too; its parent would own it
  delete dialog.data();
}

void TaskRunnerTest::progressBarMessages() {
  CMyProgressDlg dialog;
  GuiSink sink(&dialog);
  // A step before any range takes the position from the step counter without resetting it.
  dialog.Bar()->setRange(0, 100);
  dialog.Bar()->setValue(50);
  SendProgressStep(&sink);
  QCOMPARE(dialog.Bar()->value(), 0);
  SendProgressStep(&sink);
  SendProgressStep(&sink);
  QCOMPARE(dialog.Bar()->value(), 2);
  // Counts above 32 bits are taken by their low word.
  SendProgressRange(&sink, (uint64_t{1} << 32) + 50);
  QCOMPARE(dialog.Bar()->maximum(), 50);
  QCOMPARE(dialog.Bar()->value(), 0);
  SendProgressPos(&sink, (uint64_t{1} << 32) + 20);
  QCOMPARE(dialog.Bar()->value(), 20);
  SendProgressStep(&sink);
  QCOMPARE(dialog.Bar()->value(), 1);
  SendProgressStep(&sink);
  QCOMPARE(dialog.Bar()->value(), 2);
}

void TaskRunnerTest::saveRemainingTime() {
  QCOMPARE(SaveRemainingText(0, 1 << 20, 5000), QString("Calculating the remaining time,please wait..."));
  // 3,723,000 ms remain: one byte of two saved after that long.
  QCOMPARE(SaveRemainingText(1, 2, 3723000), "0001:02:03  remaining" + QString::fromStdString(SizeText(2)));
  QCOMPARE(SaveRemainingText(1 << 20, 3 << 20, 1500), QString("0000:00:03  remaining3.0 MB"));
  // More saved than announced: nothing remains.
  QCOMPARE(SaveRemainingText(5000, 10, 1000), "0000:00:00  remaining" + QString::fromStdString(SizeText(10)));

  CSaveFileProgessDlg dialog;
  dialog.SetTotalBytes(4096);
  BytesSaved = 0;
  GuiSink sink(&dialog);
  SendProgressRange(&sink, 10);
  QCOMPARE(dialog.RemainingLine(), QString("Calculating the remaining time,please wait..."));
  BytesSaved = 1024;
  SendProgressStep(&sink);
  QVERIFY(dialog.RemainingLine().endsWith("  remaining4.0 KB"));
  BytesSaved = 0;
}

void TaskRunnerTest::scanPanelProgress() {
  QCOMPARE(ScanRemainingText(100, 0, 5000), QString("计算剩余时间..."));
  QCOMPARE(ScanRemainingText(10, 5, 3723000), QString("剩余时间: 0001:02:03"));

  CScanDlg panel;
  GuiSink sink(&panel);
  ScanProgress progress;
  progress.unitCount = 2;
  SendScanProgress(&sink, progress, 1);
  QCOMPARE(panel.Control()->TotalUnits(), uint64_t{2});
  for (int i = 0; i < 5; ++i) {
    progress.counters[0] = i + 1;
    progress.counters[8] = 7;
    SendScanProgress(&sink, progress, 0);
  }
  QCOMPARE(panel.Control()->UnitsDone(), uint64_t{2});  // never more than the total
  QCOMPARE(panel.Control()->Counters()[0], uint64_t{5});
  QCOMPARE(panel.Control()->Counters()[8], uint64_t{7});
  progress.counters[0] = 99;
  SendScanProgress(&sink, progress, 7);  // an unknown flag changes nothing
  QCOMPARE(panel.Control()->Counters()[0], uint64_t{5});
  QCOMPARE(panel.Control()->StatusText(), panel.Control()->RemainingText());
  QCOMPARE(panel.Control()->ProgressText(), QString("已扫描 2 / 2 块 (每块 2 MB), 100%"));
  panel.show();
  SendClose(&sink);  // the panel stays after a scan, no remaining time left on it
  QVERIFY(panel.isVisible());
  QCOMPARE(panel.Control()->StatusText(), QString("扫描完成"));
  // A scan stopped at a quarter says so.
  progress.unitCount = 4;
  SendScanProgress(&sink, progress, 1);
  QCOMPARE(panel.Control()->StatusText(), QString("计算剩余时间..."));
  SendScanProgress(&sink, progress, 0);
  SendClose(&sink);
  QCOMPARE(panel.Control()->StatusText(), QString("已停止"));
  QCOMPARE(panel.Control()->ProgressText(), QString("已扫描 1 / 4 块 (每块 2 MB), 25%"));

  // A scan under 2 MiB has no units: both counts stay 0.
  progress.unitCount = 0;
  SendScanProgress(&sink, progress, 1);
  SendScanProgress(&sink, progress, 0);
  QCOMPARE(panel.Control()->UnitsDone(), uint64_t{0});
  QCOMPARE(panel.Control()->RemainingText(), QString("计算剩余时间..."));
  panel.resize(600, 400);
  QVERIFY(!panel.grab().isNull());  // paints without trouble
}

void TaskRunnerTest::workerNeverWaitsForTheWindowPerMessage() {
  // A mount sends a position per record: the worker gets through all of them
  // while the GUI thread serves nothing, and the windows then show the last
  // state and every log line in order.
  COutputWnd log;
  log.Clear();
  TaskRunner runner(nullptr);
  runner.SetLogWindow(&log);
  runner.ShowProgress("Analyse File system");
  QPointer<CMyProgressDlg> dialog = runner.ProgressDialog();
  constexpr uint32_t kSlots = 210000;
  constexpr uint32_t kLines = 2100;  // past the 2000 lines at which the log empties itself
  std::atomic<bool> sentAll{false};
  int linesAtRefill = -1;
  runner.StartWorker(
      [&](TaskContext& context) {
        SendProgressRange(context.progressWindow, kSlots);
        for (uint32_t slot = 0; slot < kSlots; ++slot) {
          SendProgressPos(context.progressWindow, slot);
          if (slot % (kSlots / kLines) == 0)
            Log(context.logWindow, "File System", "line " + std::to_string(slot / (kSlots / kLines)), 0);
        }
        sentAll = true;
        TaskRunner::RunOnGui([&] { linesAtRefill = log.LineCount(); });
      },
      TaskRunner::CloseWindow::None);
  QElapsedTimer waited;
  waited.start();
  while (!sentAll && waited.elapsed() < kWaitMs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  QVERIFY2(sentAll, "the worker waited for the GUI thread");
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  // The refill ran after every line sent before it.
  QCOMPARE(linesAtRefill, 100);
  QCOMPARE(log.LineCount(), 100);
  QCOMPARE(log.List()->item(0, 2)->text(), QString("line 2000"));
  QCOMPARE(log.List()->item(99, 2)->text(), QString("line 2099"));
  QVERIFY(dialog != nullptr);
  QCOMPARE(dialog->Bar()->maximum(), int(kSlots));
  QCOMPARE(dialog->Bar()->value(), int(kSlots - 1));
  delete dialog.data();
}

void TaskRunnerTest::batchedProgressEndsWhereEveryMessageWould() {
  // Each run of messages goes to one dialog message by message and to
  // another through a mailbox from a worker thread: both end in the same
  // state, the step counter included (one more step shows it).
  constexpr uint32_t R = WM_TASK_PROGRESS_RANGE, P = WM_TASK_PROGRESS_POS, S = WM_TASK_PROGRESS_STEP;
  const struct {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> messages;
  } cases[] = {
      {"steps before any range", {{S, 0}, {S, 0}, {S, 0}}},
      {"positions", {{R, 100}, {P, 5}, {P, 60}}},
      {"position then steps", {{R, 50}, {P, 30}, {S, 0}, {S, 0}}},
      {"steps then position", {{R, 50}, {S, 0}, {S, 0}, {S, 0}, {P, 7}}},
      {"a second range starts again", {{R, 10}, {S, 0}, {S, 0}, {S, 0}, {R, 20}, {S, 0}, {P, 3}, {S, 0}}},
      {"position beyond the range", {{R, 10}, {P, 99}}},
      {"steps beyond the range", {{R, 2}, {S, 0}, {S, 0}, {S, 0}, {S, 0}, {S, 0}}},
  };
  for (const auto& c : cases) {
    CMyProgressDlg direct, batched;
    for (CMyProgressDlg* dialog : {&direct, &batched}) {
      dialog->Bar()->setRange(0, 100);
      dialog->Bar()->setValue(50);
    }
    GuiSink directSink(&direct);
    std::atomic<bool> closing{false};
    WindowMailbox mailbox(&closing);
    QueuedSink batchedSink(&mailbox);
    batchedSink.SetWindow(&batched);
    auto send = [&c](MessageSink* sink) {
      for (const auto& [message, value] : c.messages) sink->Send(message, reinterpret_cast<uintptr_t>(&value), 0);
    };
    send(&directSink);
    { SenderThread worker([&] { send(&batchedSink); }); }
    mailbox.Flush();
    QVERIFY2(batched.Bar()->maximum() == direct.Bar()->maximum(), c.name);
    QVERIFY2(batched.Bar()->value() == direct.Bar()->value(), c.name);
    SendProgressStep(&directSink);
    SendProgressStep(&batchedSink);
    QVERIFY2(batched.Bar()->value() == direct.Bar()->value(), c.name);
  }

  // The scan panel: a start, more units than the total, a flag that changes nothing.
  CScanDlg direct, batched;
  GuiSink directSink(&direct);
  std::atomic<bool> closing{false};
  WindowMailbox mailbox(&closing);
  QueuedSink batchedSink(&mailbox);
  batchedSink.SetWindow(&batched);
  auto scan = [](MessageSink* sink) {
    ScanProgress progress;
    progress.unitCount = 4;
    SendScanProgress(sink, progress, 1);
    for (int i = 0; i < 6; ++i) {
      progress.counters[1] = i + 1;
      SendScanProgress(sink, progress, 0);
    }
    progress.counters[1] = 99;
    SendScanProgress(sink, progress, 7);
  };
  scan(&directSink);
  { SenderThread worker([&] { scan(&batchedSink); }); }
  mailbox.Flush();
  QCOMPARE(batched.Control()->TotalUnits(), direct.Control()->TotalUnits());
  QCOMPARE(batched.Control()->UnitsDone(), uint64_t{4});
  QVERIFY(batched.Control()->Counters() == direct.Control()->Counters());
}

QTEST_MAIN(TaskRunnerTest)
#include "task_runner_test.moc"

// Engine messages from a worker thread reach the windows on the GUI thread,
// the launcher refuses a second worker, and the progress windows read their
// messages as the engine sends them.
#include <QProgressBar>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

#include "engine/text/size_text.h"
#include "ui/log/output_wnd.h"
#include "ui/task/progress_dlg.h"
#include "ui/task/scan_dlg.h"
#include "ui/task/task_runner.h"

using namespace tessaly;
using namespace tessaly::ui;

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
  void progressBarMessages();
  void saveRemainingTime();
  void scanPanelProgress();
};

void TaskRunnerTest::workerMessagesArriveInOrderOnGuiThread() {
  Recorder recorder;
  GuiSink sink(&recorder);
  std::atomic<bool> done{false};
  std::atomic<int> answersOk{0};
  std::thread worker([&] {
    for (int i = 0; i < 300; ++i) {
      LogEntry entry;  // on the worker's stack: valid only during the send
      entry.message = "line " + std::to_string(i);
      if (sink.Send(WM_TASK_LOG, reinterpret_cast<uintptr_t>(&entry), 0) == WM_TASK_LOG) ++answersOk;
    }
    done = true;
  });
  QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
  worker.join();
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
  std::thread worker([&] {
    Log(&sink, "s", "nobody listens", 0);
    answer = sink.Send(WM_TASK_PROGRESS_STEP, 0, 0);
  });
  QTRY_VERIFY(answer.load() != -1);
  worker.join();
  QCOMPARE(answer.load(), intptr_t{0});
}

void TaskRunnerTest::launcherRefusesSecondWorker() {
  COutputWnd log;
  log.Clear();
  TaskRunner runner(nullptr);
  runner.SetLogWindow(&log);
  QVERIFY(!runner.RefuseIfBusy());
  runner.ShowProgress("Quick Scan");
  QCOMPARE(runner.ProgressDialog()->windowTitle(), QString("Quick Scan"));
  QCOMPARE(runner.ProgressDialog()->TextLine(), QString("Quick Scan,please wait..."));

  std::atomic<bool> release{false};
  CancelRequested = 1;  // a Stop pressed earlier does not reach the next worker
  std::atomic<int> cancelSeen{-1};
  runner.StartWorker([&](TaskContext& context) {
    cancelSeen = CancelRequested.load();
    Log(context.logWindow, "Quick Scan", "Quick scan: img,please wait...", 0);
    SendProgressRange(context.progressWindow, 10);
    SendProgressPos(context.progressWindow, 4);
    while (!release) QThread::msleep(2);
    Log(context.logWindow, "Quick Scan", "Quick scan: img completed", 0);
  });
  QCOMPARE(TaskRunning.load(), 1);
  QTRY_COMPARE(log.LineCount(), 1);
  QVERIFY(runner.RefuseIfBusy());
  QCOMPARE(log.LineCount(), 2);
  QCOMPARE(log.List()->item(1, 2)->text(), QString("The other threads is working,please wait..."));
  QCOMPARE(log.List()->item(1, 0)->text(), QString("warning"));
  QCOMPARE(runner.ProgressDialog()->Bar()->value(), 4);
  release = true;
  QVERIFY(TaskRunner::WaitUntilIdle(20000));
  QCOMPARE(cancelSeen.load(), 0);
  QCOMPARE(TaskRunning.load(), 0);
  QCOMPARE(log.LineCount(), 3);
  QTRY_VERIFY(runner.ProgressDialog() == nullptr);  // closed and destroyed by the worker's close request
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
  panel.show();
  SendClose(&sink);  // the panel stays after a scan
  QVERIFY(panel.isVisible());

  // A scan under 2 MiB has no units: both counts stay 0.
  progress.unitCount = 0;
  SendScanProgress(&sink, progress, 1);
  SendScanProgress(&sink, progress, 0);
  QCOMPARE(panel.Control()->UnitsDone(), uint64_t{0});
  QCOMPARE(panel.Control()->RemainingText(), QString("计算剩余时间..."));
  panel.resize(600, 400);
  QVERIFY(!panel.grab().isNull());  // paints without trouble
}

QTEST_MAIN(TaskRunnerTest)
#include "task_runner_test.moc"

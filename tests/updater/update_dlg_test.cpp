// The updater's window against a server on 127.0.0.1: the versions, the
// status texts, "更新" while busy, and "取消" during the package download.
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <filesystem>

#include "fixtures/update_fixture.h"
#include "fixtures/update_server.h"
#include "updater/app/update_dlg.h"

using tessaly::test::ScopedEnv;
using tessaly::test::TempDir;
using tessaly::test::UpdateServer;
using tessaly::test::WriteDataFile;
using tessaly::update::CUpdateDlg;

// Drives the real dialog through its buttons and reads back its texts, busy state and progress
// bar. Constructing the dialog starts the version check at once, so the address variable, the
// server content and the data file must be ready before that. The QTRY macros keep the event loop
// running while background work finishes. Qt Test runs the private slots as separate tests.
class UpdateDlgTest : public QObject {
  Q_OBJECT
 private slots:
  void showsBothVersionsOrTheBrokenInstallation();
  void updateWhileBusyWaits();
  void unknownProductFailsTheDownload();
  void cancelDuringTheDownloadDeletesThePackage();
};

void UpdateDlgTest::showsBothVersionsOrTheBrokenInstallation() {
  UpdateServer server;
  QVERIFY(server.running());
  ScopedEnv url("TESSALY_UPDATE_URL", server.url());
  server.Put("/update/ver/Tessaly.ini", std::string("[ID=1]\nVersion=124\n"));
  {
    // Declared before the dialog, so the folder outlives it.
    TempDir folder;
    WriteDataFile(folder.path(), 123, 1);
    CUpdateDlg dialog(QString::fromStdString(folder.path()));
    // No events have been processed since construction, so this text was set by the constructor
    // itself.
    QCOMPARE(dialog.StatusText(), QString("正在获取最新版本信息..."));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.StatusText(), QString("等待更新..."), 30000);
    // The stored number 123 is shown with two decimals as 1.23.
    QCOMPARE(dialog.InstalledText(), QString("TessalyForWindows 1.23"));
    QCOMPARE(dialog.LatestText(), QString("TessalyForWindows 1.24"));
  }
  {
    TempDir folder;  // no data file
    CUpdateDlg dialog(QString::fromStdString(folder.path()));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.StatusText(), QString("程序出错，请从官网重新下载软件包"), 30000);
  }
}

void UpdateDlgTest::updateWhileBusyWaits() {
  UpdateServer server;
  QVERIFY(server.running());
  ScopedEnv url("TESSALY_UPDATE_URL", server.url());
  ScopedEnv timeout("TESSALY_UPDATE_TIMEOUT", "3");
  server.Put("/update/ver/Tessaly.ini", std::string("[ID=1]\nVersion=124\n") + std::string(4000, ';'));
  server.SetBehaviour("/update/ver/Tessaly.ini", "stall");
  TempDir folder;
  WriteDataFile(folder.path(), 123, 1);
  CUpdateDlg dialog(QString::fromStdString(folder.path()));
  // The stalled descriptor keeps the check going, so the click below meets a busy dialog.
  QVERIFY(dialog.Busy());
  dialog.UpdateButton()->click();  // busy: no question, only the status
  QCOMPARE(dialog.StatusText(), QString("等待当前任务结束"));
  QTRY_VERIFY_WITH_TIMEOUT(!dialog.Busy(), 30000);
}

void UpdateDlgTest::unknownProductFailsTheDownload() {
  UpdateServer server;
  QVERIFY(server.running());
  ScopedEnv url("TESSALY_UPDATE_URL", server.url());
  TempDir folder;
  WriteDataFile(folder.path(), 123, 0);
  CUpdateDlg dialog(QString::fromStdString(folder.path()));
  QTRY_VERIFY_WITH_TIMEOUT(!dialog.Busy(), 30000);
  // Counted after the version check has ended, so a later difference could only come from
  // StartUpdate.
  const size_t requests = server.Requests().size();
  dialog.StartUpdate();
  QTRY_COMPARE_WITH_TIMEOUT(dialog.StatusText(), QString("下载程序包文件失败"), 30000);
  QCOMPARE(server.Requests().size(), requests);
}

void UpdateDlgTest::cancelDuringTheDownloadDeletesThePackage() {
  UpdateServer server;
  QVERIFY(server.running());
  ScopedEnv url("TESSALY_UPDATE_URL", server.url());
  server.Put("/update/ver/Tessaly.ini", std::string("[ID=1]\nVersion=124\n"));
  server.Put("/download/TessalyForWindows.rar", std::vector<uint8_t>(2 << 20, 'p'));
  server.SetBehaviour("/download/TessalyForWindows.rar", "slow");
  TempDir folder;
  WriteDataFile(folder.path(), 123, 1);
  CUpdateDlg dialog(QString::fromStdString(folder.path()));
  dialog.show();
  QTRY_VERIFY_WITH_TIMEOUT(!dialog.Busy(), 30000);
  dialog.StartUpdate();
  // 2 << 20 bytes in blocks of 1024 give a maximum of 2048.
  QTRY_COMPARE_WITH_TIMEOUT(dialog.Progress()->maximum(), 2048, 30000);
  // Some progress proves that the download is under way, so the partial file must exist when
  // cancel is clicked.
  QTRY_VERIFY_WITH_TIMEOUT(dialog.Progress()->value() >= 2, 30000);
  QVERIFY(std::filesystem::exists(folder.File("TessalyForWindows.rar")));
  dialog.CancelButton()->click();
  QVERIFY(!dialog.isVisible());
  // These checks do not wait: by the time click() returns, the work must have ended and the
  // partial package must be gone.
  QVERIFY(!dialog.Busy());
  QVERIFY(!std::filesystem::exists(folder.File("TessalyForWindows.rar")));
}

// Supplies main with an application object, which widgets need before they can be created.
QTEST_MAIN(UpdateDlgTest)
#include "update_dlg_test.moc"

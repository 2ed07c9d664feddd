// The start-up update check of the desktop program against a server on
// 127.0.0.1: the notice with both versions, nothing when there is nothing
// newer, and "更新" starting the updater or saying that it could not.
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <filesystem>
#include <memory>

#include "fixtures/update_fixture.h"
#include "fixtures/update_server.h"
#include "ui/update/update_check_thread.h"
#include "ui/update/update_notice_dlg.h"

using namespace tessaly::ui;
using tessaly::test::ScopedEnv;
using tessaly::test::TempDir;
using tessaly::test::UpdateServer;
using tessaly::test::WriteDataFile;

class UpdateNoticeTest : public QObject {
  Q_OBJECT
 private slots:
  void newerVersionShowsTheNotice();
  void nothingNewerShowsNothing();
  void updateButtonStartsTheUpdater();
};

namespace {

// Runs one check and returns the notice it showed, or nullptr once it ended
// without one.
CUpdateNoticeDlg* RunCheck(const std::string& folder) {
  QObject owner;
  CUpdateNoticeDlg* notice = nullptr;
  CUpdateCheckThread* check = StartUpdateCheck(&owner, QString::fromStdString(folder));
  QObject::connect(check, &CUpdateCheckThread::NoticeShown, [&](CUpdateNoticeDlg* shown) { notice = shown; });
  for (int i = 0; i < 600 && !check->Finished(); ++i) QTest::qWait(50);
  // The notice is made on the GUI thread from a queued call after the check ends.
  for (int i = 0; i < 20 && !notice; ++i) QTest::qWait(20);
  return notice;
}

}  // namespace

void UpdateNoticeTest::newerVersionShowsTheNotice() {
  UpdateServer server;
  QVERIFY(server.running());
  ScopedEnv url("TESSALY_UPDATE_URL", server.url());
  TempDir folder;
  WriteDataFile(folder.path(), 123, 1);
  server.Put("/update/ver/Tessaly.ini", std::string("[ID=1]\r\nVersion=124\r\n"));
  std::unique_ptr<CUpdateNoticeDlg> notice(RunCheck(folder.path()));
  QVERIFY(notice);
  QVERIFY(notice->isVisible());
  QVERIFY(notice->windowFlags() & Qt::WindowStaysOnTopHint);
  QCOMPARE(notice->InstalledText(), QString("TessalyForWindows 1.23"));
  QCOMPARE(notice->LatestText(), QString("TessalyForWindows 1.24"));
  QCOMPARE(notice->StatusText(), QString("等待更新..."));
  QCOMPARE(notice->palette().color(QPalette::Window), QColor(200, 200, 200));
  notice->setAttribute(Qt::WA_DeleteOnClose, false);
}

void UpdateNoticeTest::nothingNewerShowsNothing() {
  UpdateServer server;
  QVERIFY(server.running());
  ScopedEnv url("TESSALY_UPDATE_URL", server.url());
  const struct {
    const char* descriptor;
    uint64_t dataFileSize;
  } cases[] = {
      {"[ID=1]\nVersion=123\n", 140555},  // equal versions
      {"[ID=2]\nVersion=124\n", 140555},  // no section for this product
      {"[ID=1]\nVersion=124\n", 140550},  // a short data file: no network access either
  };
  for (const auto& c : cases) {
    TempDir folder;
    WriteDataFile(folder.path(), 123, 1, c.dataFileSize);
    server.Put("/update/ver/Tessaly.ini", std::string(c.descriptor));
    const size_t requests = server.Requests().size();
    QVERIFY2(!RunCheck(folder.path()), c.descriptor);
    QCOMPARE(server.Requests().size(), requests + (c.dataFileSize == 140555 ? 1 : 0));
  }
}

void UpdateNoticeTest::updateButtonStartsTheUpdater() {
  TempDir folder;
  CUpdateNoticeDlg notice(QString::fromStdString(folder.path()), 123, 124);
  notice.setAttribute(Qt::WA_DeleteOnClose, false);
  notice.show();
  // It slides into the work area's bottom-right corner, its frame included.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QTRY_COMPARE_WITH_TIMEOUT(notice.frameGeometry().bottomRight(), area.bottomRight(), 5000);
  // No updater in the folder.
  notice.UpdateButton()->click();
  QCOMPARE(notice.StatusText(), QString("启动更新程序失败"));
  QVERIFY(notice.isVisible());
  // A stand-in updater that leaves a mark.
  const std::string updater = folder.File("TessalyForUpdate");
  tessaly::test::WriteFileBytes(updater, {});
  {
    const std::string script = "#!/bin/sh\ntouch \"" + folder.File("updater-started") + "\"\n";
    tessaly::test::WriteFileBytes(updater, std::vector<uint8_t>(script.begin(), script.end()));
  }
  std::filesystem::permissions(updater, std::filesystem::perms(0755));
  notice.UpdateButton()->click();
  QVERIFY(!notice.isVisible());
  QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(folder.File("updater-started")), 30000);
}

QTEST_MAIN(UpdateNoticeTest)
#include "update_notice_test.moc"

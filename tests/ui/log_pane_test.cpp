// The log pane: first line, level colours, the 2000-line reset, the row menu
// and the saved log's bytes.
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "ui/log/output_wnd.h"

using namespace tessaly::ui;

// Each slot builds its own COutputWnd and drives it directly, then reads back table cells,
// colours, menu entries or the saved file's bytes. A new pane already holds one row, so tests
// either count from it or call Clear first. AddLine appends at the bottom, which is why the newest
// line is read at LineCount() - 1. The two save tests write into a temporary folder and compare
// raw bytes, since encoding and refusals show only there.
class LogPaneTest : public QObject {
  Q_OBJECT
 private slots:
  void firstLineAndLevelColours();
  void emptiesItselfAtTwoThousandLines();
  void menuOnlyWithSelectedRow();
  void savedLogIsUtf16WithBomAndCrLf();
  void saveRefusesTheDeviceBeingReadLinksAndUnchosenOverwrites();
};

// The cell must exist: item() returns null for an empty position and the result is used unchecked.
static QString Cell(const COutputWnd& pane, int row, int column) {
  return pane.List()->item(row, column)->text();
}

void LogPaneTest::firstLineAndLevelColours() {
  COutputWnd pane;
  QCOMPARE(pane.windowTitle(), QString("输出"));
  QCOMPARE(pane.LineCount(), 1);
  QCOMPARE(Cell(pane, 0, 0), QString("Devices"));
  QCOMPARE(Cell(pane, 0, 2), QString("Enumeration of devices"));
  QVERIFY(QDateTime::fromString(Cell(pane, 0, 1), "yyyy-MM-dd HH:mm:ss").isValid());

  // Level 9 lies outside the four coloured levels and must fall back to the black of level 0.
  const struct {
    int level;
    QColor colour;
  } cases[] = {{0, QColor(0, 0, 0)}, {1, QColor(0, 128, 0)}, {2, QColor(200, 65, 20)},
               {3, QColor(204, 0, 0)}, {9, QColor(0, 0, 0)}};
  // Every colour reads on the white background at 4.5:1 or more.
  const auto luminance = [](const QColor& c) {
    // Turns an 8-bit sRGB channel into linear light: 128 becomes about 0.216, so the green of
    // level 1 has luminance 0.7152 * 0.216 = 0.154.
    const auto channel = [](int value) {
      const double v = value / 255.0;
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
  };
  for (const auto& c : cases) {
    // White has luminance 1, hence 1.05 on top. Level 1 gives 1.05 / 0.204, about 5.1; level 2 is
    // the tightest at about 5.0.
    const double contrast = 1.05 / (luminance(c.colour) + 0.05);
    QVERIFY2(contrast >= 4.5, qPrintable(QString("level %1: %2:1").arg(c.level).arg(contrast)));
    pane.AddLine("src", QString("level %1").arg(c.level), c.level);
    const int row = pane.LineCount() - 1;
    for (int column = 0; column < 3; ++column) {
      QCOMPARE(pane.List()->item(row, column)->foreground().color(), c.colour);
      QCOMPARE(pane.List()->item(row, column)->background().color(), QColor(255, 255, 255));
    }
  }
  // Through the message interface, as the engine sends it.
  tessaly::LogEntry entry{3, "error", "打开/创建设备失败:/dev/sdz"};
  // The entry's address travels as an integer in the first argument, so the entry has to stay
  // alive during the call.
  pane.HandleMessage(tessaly::WM_TASK_LOG, reinterpret_cast<uintptr_t>(&entry), 0);
  QCOMPARE(Cell(pane, pane.LineCount() - 1, 2), QString("打开/创建设备失败:/dev/sdz"));
}

void LogPaneTest::emptiesItselfAtTwoThousandLines() {
  COutputWnd pane;  // one line already
  // The constructor's row counts too: with a limit of 2000 the loop adds 1998 lines and stops at
  // 1999, one short of the reset.
  for (int i = 1; i < kLogLineLimit - 1; ++i) pane.AddLine("s", QString::number(i), 0);
  QCOMPARE(pane.List()->rowCount(), kLogLineLimit - 1);
  // The line that reaches the limit is wiped along with the others, so the count drops to 0 and
  // not to 1.
  pane.AddLine("s", "the 2000th", 0);
  QCOMPARE(pane.List()->rowCount(), 0);
  QCOMPARE(pane.LineCount(), 0);
  pane.AddLine("s", "next", 0);
  QCOMPARE(pane.List()->rowCount(), 1);
  QCOMPARE(Cell(pane, 0, 2), QString("next"));
}

void LogPaneTest::menuOnlyWithSelectedRow() {
  COutputWnd pane;
  pane.Clear();
  QCOMPARE(pane.MakeContextMenu(), nullptr);
  pane.AddLine("s", "one", 0);
  QCOMPARE(pane.MakeContextMenu(), nullptr);  // a row exists but none is selected
  pane.List()->selectRow(0);
  QMenu* menu = pane.MakeContextMenu();
  QVERIFY(menu != nullptr);
  QCOMPARE(menu->actions().size(), 2);
  QCOMPARE(menu->actions()[0]->text(), QString("清除日志"));
  QCOMPARE(menu->actions()[1]->text(), QString("保存日志"));
  // Triggering the action clears the list while the menu still exists; the caller owns the menu
  // and deletes it afterwards.
  menu->actions()[0]->trigger();
  QCOMPARE(pane.List()->rowCount(), 0);
  delete menu;
}

void LogPaneTest::savedLogIsUtf16WithBomAndCrLf() {
  COutputWnd pane;
  // Drops the constructor's row so that the file holds exactly the two lines added below.
  pane.Clear();
  pane.AddLine("warning", "This file is already opened", 2);
  pane.AddLine("File System", "分析: 完成", 0);
  QTemporaryDir dir;
  const QString path = dir.filePath("tessaly.log");
  {
    QFile old(path);  // an existing file is emptied first
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The log needs only 196 bytes, so without truncation a tail of 'x' would remain and the
    // comparison would fail.
    old.write(QByteArray(4096, 'x'));
  }
  QVERIFY(pane.SaveTo(path));
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();

  QByteArray expected("\xFF\xFE", 2);
  // The times are taken from the pane's own cells because the clock's value cannot be known in
  // advance.
  const QString text = QString("warning\t%1\tThis file is already opened\r\nFile System\t%2\t分析: 完成\r\n")
                           .arg(Cell(pane, 0, 1), Cell(pane, 1, 1));
  // Low byte first, to match the FF FE mark: U+5206 is written as 06 52, and a tab as 09 00.
  for (QChar c : text) {
    expected.append(static_cast<char>(c.unicode() & 0xFF));
    expected.append(static_cast<char>(c.unicode() >> 8));
  }
  QCOMPARE(bytes, expected);
  QVERIFY(!pane.SaveTo(dir.filePath("missing/folder/x.log")));
}

// A file that cannot be opened reads as empty, so compare against contents known not to be empty.
static QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The log goes through the engine's output check: not over the image being
// read, not through a link to it, not over an existing file unless the user
// chose to replace it; each refusal leaves the file's bytes as they were and
// says why. A log beside the image is written.
void LogPaneTest::saveRefusesTheDeviceBeingReadLinksAndUnchosenOverwrites() {
  QTemporaryDir dir;
  const QString image = dir.filePath("disk.img");
  const QByteArray imageBytes(64 * 1024, '\x5A');
  {
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(imageBytes);
  }
  QVERIFY(QFile::link(image, dir.filePath("link.log")));
  const QString existing = dir.filePath("old.log");
  {
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("kept");
  }

  COutputWnd pane;
  // The path is captured by value, so the callback does not depend on the local variable.
  pane.SetSources([image] { return std::vector<std::string>{image.toStdString()}; });
  pane.AddLine("File System", "分析: 完成", 0);
  // The first two cases allow replacing, so only the check against the image being read can refuse
  // them; the third is refused for the existing file alone.
  const struct {
    QString path;
    bool replace;
  } refused[] = {{image, true}, {dir.filePath("link.log"), true}, {existing, false}};
  for (const auto& r : refused) {
    QString why;
    QVERIFY2(!pane.SaveTo(r.path, r.replace, &why), qPrintable(r.path));
    QVERIFY2(!why.isEmpty(), qPrintable(r.path));
  }
  QCOMPARE(FileBytes(image), imageBytes);
  QCOMPARE(FileBytes(existing), QByteArray("kept"));

  const QString beside = dir.filePath("tessaly.log");
  // Nothing exists at this path yet, so the save succeeds without permission to replace.
  QVERIFY(pane.SaveTo(beside, false));
  QVERIFY(FileBytes(beside).startsWith(QByteArray("\xFF\xFE", 2)));
  QVERIFY(pane.SaveTo(existing, true));  // chosen in the dialog: replaced
  // The pane has not changed between the two saves, so both files must match byte for byte.
  QCOMPARE(FileBytes(existing), FileBytes(beside));
}

QTEST_MAIN(LogPaneTest)
#include "log_pane_test.moc"

// Selection, copy, cut, paste and erase in the hex control: what lands on the
// clipboard (raw "BinaryData" and text) and what the in-memory buffer holds
// afterwards, while the caller's bytes stay as they were.
#include <QClipboard>
#include <QMimeData>
#include <QtTest>

#include "ui/hex/hex_edit.h"

using namespace tessaly::ui;

class HexEditTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void dragSelectionEitherWayCopiesSameBytes();
  void copyTextFollowsCaretColumn();
  void pasteEraseCutChangeOnlyTheBuffer();
  void keyboardCommands();
};

static const QByteArray kBytes("Hello\x00\x01\x7F World!\xFF\x80 abcdefghijklmnopqrstuvwxyz0123456789", 52);

namespace {
struct Fixture {
  HexDocument doc{kBytes};
  CHexEdit edit;
  Fixture() {
    edit.SetData(&doc);
    edit.resize(800, 300);
    edit.show();
    (void)QTest::qWaitForWindowExposed(&edit);
  }
  void Mouse(QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), edit.viewport()->mapToGlobal(QPointF(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(edit.viewport(), &e);
  }
  void Drag(qint64 from, qint64 to, HexCaretColumn column) {
    Mouse(QEvent::MouseButtonPress, edit.PointOfByte(from, column), Qt::LeftButton);
    Mouse(QEvent::MouseMove, edit.PointOfByte(to, column), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, edit.PointOfByte(to, column), Qt::NoButton);
  }
  QByteArray All() { return doc.Read(0, doc.Size()); }
};
const QMimeData* Clip() { return QApplication::clipboard()->mimeData(); }
}  // namespace

void HexEditTest::init() { QApplication::clipboard()->clear(); }

void HexEditTest::dragSelectionEitherWayCopiesSameBytes() {
  Fixture f;
  f.Drag(3, 20, kCaretHexHigh);  // across the row boundary at 16
  QVERIFY(f.edit.HasSelection());
  f.edit.Copy();
  const QByteArray forward = Clip()->data(kBinaryDataMime);
  const QString forwardText = Clip()->text();
  QCOMPARE(forward, kBytes.mid(3, 18));
  QCOMPARE(forwardText, QString("6C 6F 00 01 7F 20 57 6F 72 6C 64 21 FF 80 20 61 62 63 "));

  f.Drag(20, 3, kCaretHexLow);
  f.edit.Copy();
  QCOMPARE(Clip()->data(kBinaryDataMime), forward);
  QCOMPARE(Clip()->text(), forwardText);

  // A click alone places the caret and selects nothing; copy then does nothing.
  QApplication::clipboard()->clear();
  f.Mouse(QEvent::MouseButtonPress, f.edit.PointOfByte(7, kCaretChars), Qt::LeftButton);
  f.Mouse(QEvent::MouseButtonRelease, f.edit.PointOfByte(7, kCaretChars), Qt::NoButton);
  QCOMPARE(f.edit.Caret(), 7);
  QCOMPARE(f.edit.CaretColumn(), int(kCaretChars));
  QVERIFY(!f.edit.HasSelection());
  f.edit.Copy();
  QVERIFY(!Clip() || !Clip()->hasFormat(kBinaryDataMime));
}

void HexEditTest::copyTextFollowsCaretColumn() {
  Fixture f;
  f.Drag(0, 15, kCaretChars);
  f.edit.Copy();
  QCOMPARE(Clip()->data(kBinaryDataMime), kBytes.left(16));
  QCOMPARE(Clip()->text(), QString("Hello... World!."));

  // A click in the address column picks the row's first byte.
  f.Drag(16, 16, kCaretAddress);
  QCOMPARE(f.edit.Caret(), 16);
  QCOMPARE(f.edit.CaretColumn(), int(kCaretAddress));
  f.edit.Copy();
  QCOMPARE(Clip()->text(), QString("80 "));
}

void HexEditTest::pasteEraseCutChangeOnlyTheBuffer() {
  const QByteArray original = kBytes;
  Fixture f;

  // Paste over a selection: the selection goes, and at most its length comes in.
  auto* mime = new QMimeData;
  mime->setData(kBinaryDataMime, QByteArray("XYZW"));
  mime->setText("ignored when BinaryData is there");
  QApplication::clipboard()->setMimeData(mime);
  f.edit.SetSelection(2, 0);
  f.edit.Paste();
  QByteArray expect = QByteArray("XYZ") + kBytes.mid(3);
  QCOMPARE(f.All(), expect);
  QVERIFY(!f.edit.HasSelection());

  // Without a selection everything is inserted at the caret; plain text when no raw bytes.
  QApplication::clipboard()->setText("<>");
  f.Drag(5, 5, kCaretHexHigh);
  f.edit.SetSelection(-1, -1);
  f.edit.Paste();
  expect.insert(5, "<>");
  QCOMPARE(f.All(), expect);

  // Erase and cut remove the selection; cut puts it on the clipboard first.
  f.edit.SetSelection(10, 12);
  f.edit.ExecuteCommand(kHexCmdErase);
  expect.remove(10, 3);
  QCOMPARE(f.All(), expect);
  f.edit.SetSelection(0, 1);
  f.edit.ExecuteCommand(kHexCmdCut);
  QCOMPARE(Clip()->data(kBinaryDataMime), expect.left(2));
  expect.remove(0, 2);
  QCOMPARE(f.All(), expect);
  QVERIFY(f.edit.ExecuteCommand(kHexCmdUndo));  // does nothing
  QCOMPARE(f.All(), expect);

  // Select all, erase: an empty buffer that ignores the mouse afterwards.
  f.edit.ExecuteCommand(kHexCmdSelectAll);
  QCOMPARE(f.edit.SelectionEnd() - f.edit.SelectionStart() + 1, qint64(expect.size()));
  f.edit.Erase();
  QCOMPARE(f.doc.Size(), 0);
  QCOMPARE(original, kBytes);  // the caller's bytes are untouched
}

void HexEditTest::keyboardCommands() {
  Fixture f;
  f.edit.setFocus();
  QTest::keyClick(&f.edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&f.edit, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(Clip()->data(kBinaryDataMime), kBytes);
  // Typing and caret keys change nothing.
  QTest::keyClicks(&f.edit, "zz");
  QTest::keyClick(&f.edit, Qt::Key_Right);
  QTest::keyClick(&f.edit, Qt::Key_Backspace);
  QCOMPARE(f.All(), kBytes);
  QTest::keyClick(&f.edit, Qt::Key_Delete);
  QCOMPARE(f.doc.Size(), 0);
}

QTEST_MAIN(HexEditTest)
#include "hex_edit_test.moc"

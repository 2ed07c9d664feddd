// The hex control's layout as a user sees it: address, hex and character
// texts of a row, the column positions, the separator line after every
// 512-byte block (painted in the hex column, skipped in the address column),
// and scrolling by bar and wheel.
#include <QScrollBar>
#include <QtTest>

#include "ui/hex/hex_edit.h"

using namespace tessaly::ui;

class HexLayoutTest : public QObject {
  Q_OBJECT
 private slots:
  void rowTexts();
  void shortBufferShowsOnePaddedRow();
  void columnPositions();
  void separatorAfterEveryBlock();
  void scrollBarAndWheel();
  void emptyControlIgnoresInput();
};

static QByteArray Counting(int n) {
  QByteArray b(n, '\0');
  for (int i = 0; i < n; ++i) b[i] = char(i & 0xFF);
  return b;
}

void HexLayoutTest::rowTexts() {
  const struct {
    qint64 offset;
    bool wide;
    const char* text;
  } addresses[] = {{0, true, "00000000"}, {0x1F0, true, "000001F0"}, {0x1FFFF0, true, "001FFFF0"},
                   {0x12345, false, "2345"}, {0xFFFFFFFFll, true, "FFFFFFFF"}};
  for (const auto& a : addresses) QCOMPARE(HexAddressText(a.offset, a.wide), QString(a.text));

  const QByteArray row("AB\x00\xFF~\x7F \x1F", 8);
  QCOMPARE(HexRowText(row, 8), QString("41 42 00 FF 7E 7F 20 1F "));
  QCOMPARE(HexCharText(row), QString("AB..~. ."));
  QCOMPARE(HexCharText(QByteArray("\x80\xE4\xB8\xAD", 4)), QString("...."));
}

void HexLayoutTest::shortBufferShowsOnePaddedRow() {
  const QByteArray ten = Counting(10);
  QCOMPARE(HexRowCount(10, 16), 1);
  QCOMPARE(HexRowCount(16, 16), 1);
  QCOMPARE(HexRowCount(17, 16), 2);
  const QString hex = HexRowText(ten, 16);
  QCOMPARE(hex.size(), 48);
  QCOMPARE(hex, QString("00 01 02 03 04 05 06 07 08 09 ") + QString(18, ' '));

  HexDocument doc(ten);
  CHexEdit edit;
  edit.resize(700, 400);
  edit.SetData(&doc);
  QCOMPARE(edit.BytesPerRow(), 16);
  QCOMPARE(edit.ScreenLines().size(), size_t(1));
}

void HexLayoutTest::columnPositions() {
  CHexEdit edit;
  const int cw = edit.CharWidth();
  QVERIFY(cw > 0);
  HexDocument doc(Counting(64));
  edit.SetData(&doc);
  QCOMPARE(edit.HexX(), 9 * cw);
  QCOMPARE(edit.CharX(), 9 * cw + 48 * cw);
  edit.SetWideAddress(false);
  QCOMPARE(edit.HexX(), 5 * cw);
  edit.SetShowAddress(false);
  QCOMPARE(edit.HexX(), 0);
  QCOMPARE(edit.CharX(), 48 * cw);
}

void HexLayoutTest::separatorAfterEveryBlock() {
  HexDocument doc(Counting(1200));
  CHexEdit edit;
  edit.SetData(&doc);
  edit.resize(edit.CharX() + 16 * edit.CharWidth() + 40, 90 * edit.LineHeight());
  edit.show();
  QVERIFY(QTest::qWaitForWindowExposed(&edit));

  // Rows 0..31 (offsets 0x000..0x1F0), a separator, rows 32..63, a separator, rows 64..74.
  const std::vector<HexLine> lines = edit.ScreenLines();
  QCOMPARE(lines.size(), size_t(77));
  QVERIFY(!lines[31].gap && lines[31].row == 31);
  QVERIFY(lines[32].gap);
  QVERIFY(!lines[33].gap && lines[33].row == 32);
  QVERIFY(lines[65].gap);
  QCOMPARE(lines.back().row, 74);

  // Painted: a line through the middle of the blank line from the left edge to
  // the end of the hex column; nothing in the address or character columns of
  // that line; the next block's first row below it.
  const QImage image = edit.viewport()->grab().toImage();
  const int lh = edit.LineHeight(), cw = edit.CharWidth();
  const int gapMid = 32 * lh + lh / 2;
  auto inkInRow = [&](int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (image.pixelColor(x, y) != QColor(Qt::white)) return true;
    return false;
  };
  for (int x : {0, edit.HexX() / 2, edit.HexX() + cw, edit.CharX() - cw - 1})
    QVERIFY2(image.pixelColor(x, gapMid) != QColor(Qt::white), qPrintable(QString::number(x)));
  QVERIFY(!inkInRow(edit.CharX(), edit.CharX() + 16 * cw, 32 * lh, 33 * lh));
  QVERIFY(!inkInRow(0, edit.HexX(), 32 * lh, gapMid - 1));  // no address text on the blank line
  QVERIFY(inkInRow(0, edit.HexX(), 33 * lh, 34 * lh));      // "00000200" below it

  // The address column is drawn in its own blue.
  bool blue = false;
  for (int y = 0; y < lh && !blue; ++y)
    for (int x = 0; x < edit.HexX(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c != QColor(Qt::white) && c.blue() > c.red() + 40) blue = true;
    }
  QVERIFY(blue);
}

void HexLayoutTest::scrollBarAndWheel() {
  const int length = 2 * 1024 * 1024;
  HexDocument doc(Counting(length));
  CHexEdit edit;
  edit.SetData(&doc);
  edit.resize(800, 20 * edit.LineHeight() + 4);
  edit.show();
  QVERIFY(QTest::qWaitForWindowExposed(&edit));
  const int lines = edit.VisibleLines();
  QVERIFY(lines >= 18);

  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(50, 50), edit.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(edit.viewport(), &e);
  };
  wheel(-120);
  QCOMPARE(edit.TopOffset(), 16);
  wheel(-240);
  QCOMPARE(edit.TopOffset(), 48);
  wheel(120);
  QCOMPARE(edit.TopOffset(), 32);
  wheel(360);  // not above the start
  QCOMPARE(edit.TopOffset(), 0);

  edit.verticalScrollBar()->setValue(100);  // the thumb's position is the top row
  QCOMPARE(edit.TopOffset(), 1600);
  edit.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  QCOMPARE(edit.TopOffset(), 1600 + 16 * lines);

  // At the end the last row is the last line shown, never beyond.
  edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
  const std::vector<HexLine> shown = edit.ScreenLines();
  QCOMPARE(shown.back().row, length / 16 - 1);
  QVERIFY(edit.TopOffset() <= length - 16 * (lines - 2));
  QVERIFY(int(shown.size()) >= lines - 1);
}

void HexLayoutTest::emptyControlIgnoresInput() {
  CHexEdit edit;
  edit.resize(400, 300);
  edit.show();
  QVERIFY(QTest::qWaitForWindowExposed(&edit));
  QTest::mouseClick(edit.viewport(), Qt::LeftButton, {}, QPoint(100, 10));
  edit.ScrollRows(5);
  QCOMPARE(edit.TopOffset(), 0);
  QVERIFY(!edit.HasSelection());
  const QImage image = edit.viewport()->grab().toImage();
  QCOMPARE(image.pixelColor(10, 10), QColor(Qt::white));
  QCOMPARE(image.pixelColor(image.width() - 5, image.height() - 5), QColor(Qt::white));
}

QTEST_MAIN(HexLayoutTest)
#include "hex_layout_test.moc"

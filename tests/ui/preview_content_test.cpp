// The file preview picks picture, text or hex by the bytes' content, and
// paints its cross-hatched background around what it shows.
#include <QBuffer>
#include <QPlainTextEdit>
#include <QtTest>

#include "engine/text/text_convert.h"
#include "ui/hex/hex_edit.h"
#include "ui/preview/file_view_dlg.h"

using namespace tessaly::ui;

// Feeds bytes with known content to ClassifyPreview and to CFileViewDlg, then checks which kind
// comes back and which widget the dialog builds for it. Images come from Png, so the expected size
// and colour are known in advance. The table test covers the decision by itself; the dialog test
// repeats it through real widgets and reads grabbed pixels to find the background.
class PreviewContentTest : public QObject {
  Q_OBJECT
 private slots:
  void picksKindByContent();
  void fileTypeIsTextAfterFirstDot();
  void dialogShowsContentOnHatch();
};

// PNG is lossless, so the fill colour comes back exactly and the dialog test can compare pixels
// for equality.
static QByteArray Png(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(QColor(10, 200, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

void PreviewContentTest::picksKindByContent() {
  tessaly::SetAnsiCodePage("CP936");
  QByteArray binary(3000, '\0');
  // 37 is odd, so the low byte runs through all 256 values before repeating: 0, 37, 74 and so on.
  // The 3000 bytes therefore hold zeros and control codes many times over.
  for (int i = 0; i < binary.size(); ++i) binary[i] = char((i * 37) & 0xFF);
  // Five UTF-16 units make the 10 bytes. They are in host order, so the FF FE mark matches on a
  // little-endian machine.
  const QByteArray utf16 = QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(u"文本 ok"), 10);
  const QByteArray longText = QByteArray(kMaxPreviewTextBytes + 100, 'a');

  const struct {
    const char* name;
    QByteArray bytes;
    QString type;
    PreviewKind kind;
    QString text;
  } cases[] = {
      {"png named .dat", Png(4, 3), "dat", PreviewKind::Image, {}},
      {"utf-8", QByteArray("h\xC3\xA9llo\r\n\xE4\xB8\x96\xE7\x95\x8C\tend"), "txt", PreviewKind::Text, "héllo\r\n世界\tend"},
      {"utf-8 with BOM", QByteArray("\xEF\xBB\xBFok"), "", PreviewKind::Text, "ok"},
      {"ansi code page (GBK)", QByteArray("\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4 1"), "txt", PreviewKind::Text, "中文测试 1"},
      {"utf-16 with BOM", utf16, "txt", PreviewKind::Text, "文本 ok"},
      {"empty", QByteArray(), "txt", PreviewKind::Text, ""},
      {"binary", binary, "txt", PreviewKind::Hex, {}},
      {"broken png", Png(4, 3).left(30), "png", PreviewKind::Hex, {}},
  };
  for (const auto& c : cases) {
    const PreviewContent content = ClassifyPreview(c.bytes, c.type);
    // The row's name is passed along because a failure inside the loop would not show which case
    // broke.
    QVERIFY2(content.kind == c.kind, c.name);
    if (c.kind == PreviewKind::Text) QCOMPARE(content.text, c.text);
    if (c.kind == PreviewKind::Image) QCOMPARE(content.image.size(), QSize(4, 3));
  }
  const PreviewContent cut = ClassifyPreview(longText, "log");
  QVERIFY(cut.kind == PreviewKind::Text && cut.truncated);
  // One 'a' is one byte and one character, so the byte limit can be compared with the text's
  // length.
  QCOMPARE(cut.text.size(), kMaxPreviewTextBytes);
}

void PreviewContentTest::fileTypeIsTextAfterFirstDot() {
  QCOMPARE(FileTypeOfName("photo.jpg"), QString("jpg"));
  QCOMPARE(FileTypeOfName("backup.tar.gz"), QString("tar.gz"));
  QCOMPARE(FileTypeOfName("README"), QString());
}

void PreviewContentTest::dialogShowsContentOnHatch() {
  {
    CFileViewDlg dialog(Png(40, 30), "png");
    QCOMPARE(dialog.windowTitle(), QString("文件预览"));
    QVERIFY(dialog.Kind() == PreviewKind::Image);
    QVERIFY(qobject_cast<PreviewImageView*>(dialog.ContentWidget()));
    dialog.resize(300, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = dialog.grab().toImage();
    // A 40x30 picture centred in 300x200 covers about x 130-170 and y 85-115, which leaves the
    // corner scanned below to the background.
    QCOMPARE(shot.pixelColor(150, 100), QColor(10, 200, 30));  // the picture, centred
    int hatch = 0, white = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const QColor c = shot.pixelColor(x, y);
        hatch += c == QColor(191, 191, 191);
        white += c == QColor(Qt::white);
      }
    // Both colours must appear among the 1600 pixels, so a plain fill fails.
    QVERIFY(hatch > 20 && white > 20);
  }
  {
    CFileViewDlg dialog(QByteArray("plain words\n"), "txt");
    auto* text = qobject_cast<QPlainTextEdit*>(dialog.ContentWidget());
    QVERIFY(text && text->isReadOnly());
    QCOMPARE(text->toPlainText(), QString("plain words\n"));
  }
  {
    // The explicit length is needed: without it the array would end at the leading zero byte.
    const QByteArray bytes("\x00\x01\x02\x03MZ\x90\x00", 8);
    CFileViewDlg dialog(bytes, "exe");
    auto* hex = qobject_cast<CHexEdit*>(dialog.ContentWidget());
    QVERIFY(hex && hex->Document());
    // Asking for 100 bytes must return just the 8 that exist.
    QCOMPARE(hex->Document()->Read(0, 100), bytes);
    dialog.resize(500, 300);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = dialog.grab().toImage();
    bool hatch = false;
    for (int y = 0; y < 200 && !hatch; ++y)
      for (int x = 0; x < 10; ++x) hatch = hatch || shot.pixelColor(x, y) == QColor(191, 191, 191);
    QVERIFY(hatch);  // the hatch frames the hex view
  }
}

QTEST_MAIN(PreviewContentTest)
#include "preview_content_test.moc"

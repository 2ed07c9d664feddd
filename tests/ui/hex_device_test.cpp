// The device hex view over an image file: the sector number is counted from
// the partition's start, sectors are read as they are shown, edits never
// reach the image, and open/read failures are logged.
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "fixtures/recording_sink.h"
#include "ui/hex/device_hex_dlg.h"
#include "ui/hex/device_sector_source.h"
#include "ui/hex/hex_edit.h"
#include "ui/hex/hex_views.h"

using namespace tessaly;
using namespace tessaly::ui;

namespace {

using LogCapture = test::RecordingSink;

// Every 4-byte word of sector n holds n, so any byte tells where it came from.
QByteArray SectorPattern(int sectors) {
  QByteArray image(sectors * 512, '\0');
  for (int s = 0; s < sectors; ++s)
    for (int i = 0; i < 512; i += 4) qToLittleEndian<quint32>(quint32(s), image.data() + s * 512 + i);
  return image;
}

DeviceInfo ImageDeviceFor(const QString& path, uint64_t size) {
  DeviceInfo d;
  d.path = d.displayName = path.toStdString();
  d.kind = ImageFile;
  d.sectorSize = 512;
  d.sizeBytes = size;
  return d;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class HexDeviceTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void sectorOnPartitionAndLazyReads();
  void editsNeverReachTheImage();
  void failuresAreLogged();

 private:
  QTemporaryDir dir_;
  QString imagePath_;
  QByteArray image_;
};

void HexDeviceTest::initTestCase() {
  QVERIFY(dir_.isValid());
  imagePath_ = dir_.filePath("disk.img");
  image_ = SectorPattern(6144);  // 3 MiB
  QFile f(imagePath_);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QCOMPARE(f.write(image_), image_.size());
}

void HexDeviceTest::sectorOnPartitionAndLazyReads() {
  DeviceInfo device = ImageDeviceFor(imagePath_, image_.size());
  PartitionInfo partition;
  partition.startOffset = 1048576;
  LogCapture log;
  CDeviceHexDlg dialog(device, &partition, &log);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  QCOMPARE(dialog.windowTitle(), QString("设备HEX查看"));
  QCOMPARE(dialog.SectorField()->text(), QString("0"));
  QCOMPARE(dialog.ShownOffset(), uint64_t(1048576));

  dialog.SectorField()->setText("1");
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  QCOMPARE(dialog.ShownOffset(), uint64_t(1049088));
  HexDocument* doc = dialog.HexEdit()->Document();
  QVERIFY(doc);
  // 2 MiB from there would pass the end of the 3 MiB image: the view stops at the end.
  QCOMPARE(doc->Size(), qint64(image_.size() - 1049088));
  QCOMPARE(doc->Read(0, 1024), image_.mid(1049088, 1024));

  // Only what was shown and asked for has been read; the rest comes on demand.
  auto* source = new DeviceSectorSource(device, 1049088, &log);
  HexDocument lazy{std::unique_ptr<HexByteSource>(source)};
  QCOMPARE(source->ReadCalls(), 0);
  QCOMPARE(lazy.Read(600, 10), image_.mid(1049088 + 600, 10));
  QCOMPARE(lazy.Read(512, 512), image_.mid(1049088 + 512, 512));
  QCOMPARE(source->ReadCalls(), 1);  // one sector, read once
  QCOMPARE(lazy.Read(0, lazy.Size()), image_.mid(1049088));
  QCOMPARE(source->ReadCalls(), 3);  // the runs before and after it
  QVERIFY(log.logs.empty());

  // The device tree's entry point: modal, and refused while a worker runs.
  TaskRunning = 1;
  QVERIFY(!ShowDeviceHexView(nullptr, device, nullptr, &log));
  TaskRunning = 0;
}

void HexDeviceTest::editsNeverReachTheImage() {
  DeviceInfo device = ImageDeviceFor(imagePath_, image_.size());
  LogCapture log;
  CDeviceHexDlg dialog(device, nullptr, &log);
  CHexEdit* hex = dialog.HexEdit();
  QCOMPARE(hex->Document()->Size(), qint64(2 * 1024 * 1024));
  hex->SetSelection(0, 4095);
  hex->Erase();
  QCOMPARE(hex->Document()->Size(), qint64(2 * 1024 * 1024 - 4096));
  QCOMPARE(hex->Document()->Read(0, 512), image_.mid(4096, 512));
  QCOMPARE(ReadAll(imagePath_), image_);
}

void HexDeviceTest::failuresAreLogged() {
  LogCapture log;
  {
    // The image is shorter than the device claims: sectors past its end fail
    // to read, are logged once per run and show zeros.
    DeviceInfo device = ImageDeviceFor(imagePath_, 8ull * 1024 * 1024);
    DeviceSectorSource source(device, 2 * 1024 * 1024, &log);
    QCOMPARE(source.Size(), qint64(2 * 1024 * 1024));
    QByteArray tail(4096, 'x');
    source.Read(1024 * 1024, 4096, tail.data());  // offset 3 MiB: past the file
    QCOMPARE(tail, QByteArray(4096, '\0'));
    QCOMPARE(log.logs.size(), size_t(1));
    QCOMPARE(log.logs[0].level, uint8_t(3));
    QCOMPARE(log.logs[0].source, std::string("error"));
    QCOMPARE(QString::fromStdString(log.logs[0].message),
             QString("读取设备失败: %1,%2").arg(imagePath_).arg(3 * 1024 * 1024));
    source.Read(1024 * 1024, 4096, tail.data());
    QCOMPARE(log.logs.size(), size_t(1));  // not read again
  }
  log.logs.clear();
  {
    // A sector beyond the device: logged, and nothing stale is left in view.
    DeviceInfo device = ImageDeviceFor(imagePath_, image_.size());
    CDeviceHexDlg dialog(device, nullptr, &log);
    QVERIFY(!dialog.ShowSector(6144));
    QCOMPARE(QString::fromStdString(log.logs.back().message),
             QString("读取设备失败: %1,%2").arg(imagePath_).arg(6144 * 512));
    QVERIFY(dialog.HexEdit()->Document() == nullptr);
    QVERIFY(!dialog.ShowSector(UINT64_MAX / 100));  // offset overflow
    QVERIFY(dialog.ShowSector(6143));
    QCOMPARE(dialog.HexEdit()->Document()->Size(), 512);
  }
  log.logs.clear();
  {
    // A device that cannot be opened: one line, and the view shows nothing new.
    DeviceInfo missing = ImageDeviceFor(dir_.filePath("gone.img"), 0);
    CDeviceHexDlg dialog(missing, nullptr, &log);
    QVERIFY(dialog.HexEdit()->Document() == nullptr);
    QCOMPARE(log.logs.size(), size_t(1));
    QCOMPARE(QString::fromStdString(log.logs[0].message),
             QString("打开/创建设备失败:%1").arg(dir_.filePath("gone.img")));
  }
}

QTEST_MAIN(HexDeviceTest)
#include "hex_device_test.moc"

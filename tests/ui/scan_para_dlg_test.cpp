// The scan parameter dialog "扫描参数": its start and size texts and the
// "继续扫描" offer for the scan ranges a device may hold, the file-system
// boxes and their text, and the scan-information path rules.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/scan/scan_para_dlg.h"

using namespace tessaly;
using namespace tessaly::ui;

namespace {
// Widened to 64 bits so that products such as 128 * MiB are computed in 64-bit arithmetic.
constexpr uint64_t MiB = 1 << 20;

// Builds an image-file device whose last scan began at scanStart, got through scanned bytes and
// was meant to cover length bytes. The device size stays 128 MiB whatever the range, and the path
// does not exist, so nothing here depends on a real disk.
DeviceInfo Device(int64_t scanStart, int64_t scanned, int64_t length) {
  DeviceInfo device;
  device.path = "/nonexistent/disk.img";
  device.displayName = device.path;
  device.kind = ImageFile;
  device.sizeBytes = 128 * MiB;
  device.scanRange = {scanStart, scanned, length};
  return device;
}
}  // namespace

// Each slot builds its own device and dialogs, so no state passes from one test to the next.
// Buttons are clicked directly and the dialog is never run modally; the outcome is read from
// result(), OptionBits() and InfoPath().
class ScanParaDlgTest : public QObject {
  Q_OBJECT
 private slots:
  void startAndSizeTextsAndContinueOffer();
  void fileSystemBoxes();
  void scanInformationPath();
};

void ScanParaDlgTest::startAndSizeTextsAndContinueOffer() {
  // Continuing is offered only when start and size both equal the recorded range and the scanned
  // part is above zero but short of the length. For "stopped halfway", 1 + 16 MiB gives the 17.0
  // MB resume point and 64 - 16 MiB leaves 48.0 MB; the second half of each text is the full range
  // for a fresh scan.
  const struct {
    const char* what;
    DeviceInfo device;
    uint64_t start, size;
    bool offered;
    QString startText, sizeText;
  } cases[] = {
      {"never scanned", Device(0, 0, 0), 0, 64 * MiB, false, "0.0 KB", "64.0 MB"},
      {"stopped halfway", Device(MiB, 16 * MiB, 64 * MiB), MiB, 64 * MiB, true,
       "17.0 MB (继续扫描) / 1.0 MB (重新扫描)", "48.0 MB (继续扫描) / 64.0 MB (重新扫描)"},
      {"another start", Device(MiB, 16 * MiB, 64 * MiB), 0, 64 * MiB, false, "0.0 KB",
       "64.0 MB"},
      {"another size", Device(MiB, 16 * MiB, 64 * MiB), MiB, 32 * MiB, false, "1.0 MB",
       "32.0 MB"},
      {"scanned to the end", Device(MiB, 64 * MiB, 64 * MiB), MiB, 64 * MiB, false, "1.0 MB",
       "64.0 MB"},
      {"stopped before the first chunk", Device(MiB, 0, 64 * MiB), MiB, 64 * MiB, false, "1.0 MB",
       "64.0 MB"},
  };
  for (const auto& c : cases) {
    CScanParaDlg dialog(c.device, c.start, c.size);
    QCOMPARE(dialog.windowTitle(), QString("扫描参数"));
    QVERIFY2(dialog.ContinueButton()->isEnabled() == c.offered, c.what);
    QCOMPARE(dialog.ScanButton()->text(), QString(c.offered ? "重新扫描" : "扫描"));
    // The default button: continue what was stopped, else scan.
    QCOMPARE(dialog.ContinueButton()->isDefault(), c.offered);
    QCOMPARE(dialog.ScanButton()->isDefault(), !c.offered);
    QCOMPARE(dialog.StartEdit()->text(), c.startText);
    QCOMPARE(dialog.SizeEdit()->text(), c.sizeText);
    QVERIFY(dialog.StartEdit()->isReadOnly() && dialog.SizeEdit()->isReadOnly());
  }
  // "继续扫描" sets the continue bit, "重新扫描" clears it.
  const DeviceInfo stopped = Device(MiB, 16 * MiB, 64 * MiB);
  // A fresh dialog for each button, because a click accepts it and fixes its result.
  for (bool resume : {true, false}) {
    CScanParaDlg dialog(stopped, MiB, 64 * MiB);
    (resume ? dialog.ContinueButton() : dialog.ScanButton())->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // 0x03 is the two file systems checked by default (0x01 and 0x02); 0x10 is the continue bit.
    QCOMPARE(dialog.OptionBits(), uint8_t(resume ? 0x13 : 0x03));
    QCOMPARE(dialog.Continues(), resume);
  }
  // "取消" starts nothing.
  CScanParaDlg dialog(stopped, MiB, 64 * MiB);
  dialog.CancelButton()->click();
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void ScanParaDlgTest::fileSystemBoxes() {
  const DeviceInfo device = Device(0, 0, 0);
  CScanParaDlg dialog(device, 0, device.sizeBytes);
  QCOMPARE(dialog.FileSystemsEdit()->text(), QString("NTFS;FAT/EXFAT;"));
  QVERIFY(dialog.FsBox(0)->isChecked() && dialog.FsBox(1)->isChecked());
  // Boxes 2 and 3 exist but are disabled, so clicks cannot set their bits.
  for (int bit : {2, 3}) QVERIFY(!dialog.FsBox(bit)->isChecked() && !dialog.FsBox(bit)->isEnabled());
  QCOMPARE(dialog.FsBox(2)->text(), QString("EXT2/EXT3/EXT4"));
  dialog.FsBox(0)->click();
  QCOMPARE(dialog.FileSystemsEdit()->text(), QString("FAT/EXFAT;"));
  // A box's index is its bit number: clearing box 0 takes 0x01 out of 0x03 and leaves 0x02.
  QCOMPARE(dialog.OptionBits(), uint8_t{0x02});
  dialog.FsBox(1)->click();
  QCOMPARE(dialog.FileSystemsEdit()->text(), QString());
  QCOMPARE(dialog.OptionBits(), uint8_t{0});
  // With no file system chosen the scan still starts.
  dialog.ScanButton()->click();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(dialog.OptionBits(), uint8_t{0});
  // Called directly with all four bits, since the disabled boxes keep the dialog from producing
  // this text. The last name, unlike the others, has no semicolon after it.
  QCOMPARE(ScanFileSystemsText(0x0F), QString("NTFS;FAT/EXFAT;EXT2/EXT3/EXT4;HFS"));
}

void ScanParaDlgTest::scanInformationPath() {
  QTemporaryDir dir;
  const QString target = dir.filePath("scan.tsscn");
  const DeviceInfo device = Device(MiB, 16 * MiB, 64 * MiB);
  CScanParaDlg dialog(device, MiB, 64 * MiB);
  QStringList said;
  QString answer;
  dialog.SetMessageBox([&said](const QString& text) { said << text; });
  // The chooser captures answer by reference, so assigning it later changes what the next Browse
  // click gets. An empty string stands for a cancelled choice.
  dialog.SetPathChooser([&answer] { return answer; });
  QVERIFY(!dialog.PathEdit()->isEnabled() && !dialog.BrowseButton()->isEnabled());
  dialog.SaveInfoBox()->click();
  QVERIFY(dialog.PathEdit()->isEnabled() && dialog.BrowseButton()->isEnabled());
  // 0x20 is the save-information bit, added to the default 0x03.
  QCOMPARE(dialog.OptionBits(), uint8_t{0x23});

  // Checked with no path: both scan buttons refuse and the dialog stays.
  dialog.ScanButton()->click();
  dialog.ContinueButton()->click();
  QCOMPARE(said, (QStringList{"Please select correct path", "Please select correct path"}));
  // QDialog's result starts out as Rejected, so this value means that neither click accepted the
  // dialog.
  QCOMPARE(dialog.result(), int(QDialog::Rejected));

  // A chosen path shows; a cancelled choice empties it again.
  answer = target;
  dialog.BrowseButton()->click();
  QCOMPARE(dialog.PathEdit()->text(), target);
  answer.clear();
  dialog.BrowseButton()->click();
  QCOMPARE(dialog.PathEdit()->text(), QString());
  dialog.ScanButton()->click();
  // The list is not cleared between steps: two earlier refusals plus this one make three.
  QCOMPARE(said.size(), 3);

  answer = target;
  dialog.BrowseButton()->click();
  dialog.ContinueButton()->click();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  // 0x03 for the file systems, 0x10 for continuing and 0x20 for saving add up to 0x33.
  QCOMPARE(dialog.OptionBits(), uint8_t{0x33});
  QCOMPARE(QString::fromStdString(dialog.InfoPath()), target);
  QVERIFY(!QFile::exists(target));  // the dialog writes nothing itself

  // Unchecked again: no path is handed on.
  CScanParaDlg other(device, 0, 64 * MiB);
  other.SetPathChooser([&target] { return target; });
  other.SaveInfoBox()->click();
  other.BrowseButton()->click();
  // The second click unchecks the box after a path was chosen, so the checks below show that the
  // box decides whether bit 0x20 and the path are handed on.
  other.SaveInfoBox()->click();
  other.ScanButton()->click();
  QCOMPARE(other.OptionBits(), uint8_t{0x03});
  QVERIFY(other.InfoPath().empty());
}

// Creates the application object the widgets need before running the slots. The .moc include
// supplies the meta-object code for a Q_OBJECT class defined in a source file.
QTEST_MAIN(ScanParaDlgTest)
#include "scan_para_dlg_test.moc"

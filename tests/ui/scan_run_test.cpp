// The scanning commands of the desktop program on a real disk: the GPT disk
// of make_scan_disk.sh (FAT32, exFAT, FAT16, NTFS made by the real tools)
// with its tables, the FAT32 boot sectors and tables and the NTFS boot
// sectors zeroed. A deep scan from the menu fills the scan panel, rebuilds
// the device tree with the found partitions in the colours of their origin,
// and one of them opens and lists its files; a scan stopped halfway is
// continued; the scan information is saved and opened in a fresh window;
// targets on the device and files that are no scan information are refused.
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QtTest>

#include <map>
#include <memory>

#include "engine/device/device_info.h"
#include "engine/text/size_text.h"
#include "fixtures/scan_fixture.h"
#include "fixtures/test_support.h"
#include "ui/device/device_tree_ctrl.h"
#include "ui/filelist/file_list_model.h"
#include "ui/filelist/right_list_ctrl.h"
#include "ui/frame/child_frame.h"
#include "ui/commands/command_ids.h"
#include "ui/frame/main_frame.h"
#include "ui/log/output_wnd.h"
#include "ui/scan/scan_commands.h"
#include "ui/scan/scan_para_dlg.h"
#include "ui/task/progress_dlg.h"
#include "ui/task/scan_dlg.h"
#include "ui/task/task_runner.h"

using namespace tessaly;
using namespace tessaly::ui;

namespace {

constexpr int kWaitMs = 120000;

bool ZeroSectors(const QString& path, uint64_t first, uint64_t count) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite) || !file.seek(static_cast<qint64>(first * 512))) return false;
  const QByteArray zeros(static_cast<qsizetype>(count * 512), '\0');
  return file.write(zeros) == zeros.size();
}

uint32_t ReadU32(const QString& path, uint64_t offset) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(static_cast<qint64>(offset))) return 0;
  const QByteArray bytes = file.read(4);
  if (bytes.size() != 4) return 0;
  return static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 | static_cast<uint8_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24;
}

// One main window with the damaged disk opened and its row selected; the
// scan dialog is the real one, answered by pressing `continueScan` or not.
struct Window {
  CMainFrame frame{DeviceList{}};
  CDeviceTreeCtrl* tree = frame.DeviceTree();
  CScanCommands* commands = CScanCommands::Of(tree);
  QStringList boxes;
  QString startText;       // the start field of the last scan dialog
  bool offeredContinue = false;
  bool continueScan = false;
  QString file;            // answer of the file dialogs

  explicit Window(const QString& image) {
    frame.LogPane()->Clear();
    frame.OpenImageFiles({image});
    tree->SelectItem(tree->GetRootItem());
    commands->SetMessageBox([this](const QString& text) { boxes << text; });
    commands->SetFileChooser([this](bool) { return file; });
    commands->SetScanAsker([this](const DeviceInfo& device, uint64_t start, uint64_t size, ScanRequest* request) {
      CScanParaDlg dialog(device, start, size);
      startText = dialog.StartEdit()->text();
      offeredContinue = dialog.ContinueButton()->isEnabled();
      (continueScan ? dialog.ContinueButton() : dialog.ScanButton())->click();
      if (dialog.result() != QDialog::Accepted) return false;
      request->options = dialog.OptionBits();
      request->infoPath = dialog.InfoPath();
      return true;
    });
  }
  DeviceInfo& Device() { return frame.Devices().front(); }
  CTimerProgressCtrl* Panel() { return frame.DeviceTab()->ScanPanel()->Control(); }
  bool Run(int command) {
    frame.Command(command)->trigger();
    const bool idle = TaskRunner::WaitUntilIdle(kWaitMs);
    QCoreApplication::processEvents();
    return idle;
  }
  QStringList Log() const {
    QStringList lines;
    for (int row = 0; row < frame.LogPane()->LineCount(); ++row) lines << frame.LogPane()->List()->item(row, 2)->text();
    return lines;
  }
  // Every column of every partition row, with the row's colour.
  QStringList Rows() const {
    QStringList rows;
    TreeItem device = tree->GetRootItem();
    for (TreeItem row = tree->GetChildItem(device); row; row = tree->GetNextSiblingItem(row)) {
      QStringList cells;
      for (int column = 0; column < 5; ++column) cells << tree->GetItemText(row, column);
      rows << cells.join("|") + "|" + tree->GetItemTextColor(row).name();
    }
    return rows;
  }
};

}  // namespace

class ScanRunTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanup() { QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs)); }
  void scanFillsPanelAndTreeAndOnePartitionOpens();
  void stoppedScanIsContinued();
  void scanInformationSavedAndOpenedInFreshWindow();
  void badScanInformationTargetsAndFiles();
  void quickScanAddsPartitionsUnderTheDevice();
  void commandsWhileAScanRuns();
  void scanOfAFoundPartitionsRange();

 private:
  std::unique_ptr<test::TempDir> dir_;
  QString image_;
  QString name_;
  QString quickImage_;  // the same disk with only its table zeroed
};

void ScanRunTest::initTestCase() {
  dir_ = std::make_unique<test::TempDir>();
  const test::ScanDisk disk = test::MakeScanDisk(*dir_);
  if (!disk.error.empty()) QSKIP(disk.error.c_str());
  image_ = QString::fromStdString(disk.image);
  name_ = QFileInfo(image_).absoluteFilePath();
  quickImage_ = QString::fromStdString(dir_->File("quick.img"));
  QVERIFY(QFile::copy(image_, quickImage_) && ZeroSectors(quickImage_, 0, 34));
  const uint64_t total = QFileInfo(image_).size() / 512;
  const uint32_t sectorsPerFat = ReadU32(image_, disk.p1 * 512 + 36);
  QVERIFY(sectorsPerFat > 0);
  // No table; FAT32 without boot sectors, FS info or tables; NTFS without
  // either boot sector. exFAT and FAT16 keep theirs.
  QVERIFY(ZeroSectors(image_, 0, 34) && ZeroSectors(image_, total - 33, 33));
  QVERIFY(ZeroSectors(image_, disk.p1, 2) && ZeroSectors(image_, disk.p1 + 6, 2));
  QVERIFY(ZeroSectors(image_, disk.p1 + 32, 2 * uint64_t{sectorsPerFat}));
  QVERIFY(ZeroSectors(image_, disk.p4, 1) && ZeroSectors(image_, disk.p4 + disk.sectors - 1, 1));
}

void ScanRunTest::scanFillsPanelAndTreeAndOnePartitionOpens() {
  Window w(image_);
  // Nothing left of the table: the disk reads as one unknown volume.
  QCOMPARE(w.Rows(), QStringList{QString("Partition0||Unknown|0.0 KB|66.0 MB|#000000")});
  QVERIFY(w.frame.Command(kCmdScan)->isEnabled());
  w.frame.Command(kCmdScan)->trigger();
  // The scan page is in front while the scan runs.
  QCOMPARE(w.frame.DeviceTab()->RightTabs()->currentWidget(), w.frame.DeviceTab()->ScanPanel());
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  QCOMPARE(w.startText, QString("0.0 KB"));

  const uint64_t units = w.Device().sizeBytes / (2 << 20);
  QCOMPARE(w.Panel()->TotalUnits(), units);
  QCOMPARE(w.Panel()->UnitsDone(), units);
  QVERIFY(w.Panel()->Counters()[0] >= 2);  // the exFAT and FAT16 boot sectors
  QVERIFY(w.Panel()->Counters()[3] > 0);   // FAT directories
  QVERIFY(w.frame.DeviceTab()->ScanPanel()->isVisibleTo(w.frame.DeviceTab()));

  const QStringList log = w.Log();
  for (const QString& line : {QString("Scan: %1,please wait...").arg(name_), QString("Scan: %1 completed").arg(name_),
                              QString("Mount: %1 ,please wait...").arg(name_), QString("Mount: %1 completed").arg(name_)})
    QVERIFY2(log.contains(line), qPrintable(log.join("\n")));
  QCOMPARE(log.last(), QString("Mount: %1 completed").arg(name_));

  // Every found partition has its row, coloured by how it was found.
  const std::map<int, QColor> colour = {
      {0, QColor()}, {1, QColor(0, 128, 0)}, {2, QColor(100, 100, 0)}, {4, QColor(204, 0, 0)}};
  std::set<int> origins;
  TreeItem exfat = nullptr;
  TreeItem device = w.tree->GetRootItem();
  QCOMPARE(w.tree->GetChildCount(device), static_cast<int>(w.Device().partitions.size()));
  for (TreeItem row = w.tree->GetChildItem(device); row; row = w.tree->GetNextSiblingItem(row)) {
    const PartitionInfo* p = w.tree->PartitionOfRow(row);
    QVERIFY(p != nullptr);
    origins.insert(p->origin);
    QVERIFY2(colour.count(p->origin), qPrintable(QString::number(p->origin)));
    QCOMPARE(w.tree->GetItemTextColor(row), colour.at(p->origin));
    QCOMPARE(w.tree->GetItemText(row, 2), QString::fromStdString(p->fsName));
    if (p->fsName == "EXFAT") exfat = row;
  }
  QCOMPARE(origins, (std::set<int>{0, 1, 2, 4}));
  QVERIFY(exfat != nullptr);

  // The exFAT volume opens in its own tab and lists its root folder.
  w.tree->SelectItem(exfat);
  w.tree->OpenPartitionTab(exfat);
  QCOMPARE(w.frame.Tabs()->count(), 2);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  auto* tab = qobject_cast<CChildFrame*>(w.frame.Tabs()->widget(1));
  QVERIFY(tab != nullptr);
  QStringList names;
  for (int row = 0; row < tab->FileList()->Model()->rowCount(); ++row) names << tab->FileList()->Model()->NameAt(row);
  QVERIFY2(names.contains("dirA") && names.contains("root.txt"), qPrintable(names.join(",")));

  // A new scan would drop the open tab's partition: refused with a warning.
  w.tree->SelectItem(w.tree->GetRootItem());
  const int lines = w.frame.LogPane()->LineCount();
  w.frame.DeviceTab()->DeviceTree()->RunDeviceCommand(kCmdDevScan);
  QCOMPARE(w.frame.LogPane()->LineCount(), lines + 1);
  QCOMPARE(w.Log().last(), QString("Close the partition tabs of %1 first").arg(name_));
  w.frame.ClosePartitionTab(1);
}

void ScanRunTest::stoppedScanIsContinued() {
  Window w(image_);
  // Stop is pressed while the chunk at 20 MiB is read: the scan keeps what it reached.
  w.commands->SetScanReader([](DeviceHandle& h, void* buffer, uint32_t length, uint64_t offset) {
    if (offset >= (20u << 20)) CancelRequested.store(1);
    return ReadDevice(h, buffer, length, offset);
  });
  QVERIFY(w.Run(kCmdScan));
  QVERIFY2(w.Log().contains(QString("Scan: %1 is canceled").arg(name_)), qPrintable(w.Log().join("\n")));
  const uint64_t size = w.Device().sizeBytes;
  const uint64_t reached = static_cast<uint64_t>(w.Device().scanRange.scannedBytes);
  QVERIFY(reached > 0 && reached < size);
  QVERIFY(w.Panel()->UnitsDone() > 0 && w.Panel()->UnitsDone() < w.Panel()->TotalUnits());
  const std::array<uint64_t, 9> counted = w.Panel()->Counters();

  // The same range again: the dialog offers to continue from the point reached.
  w.commands->SetScanReader({});
  w.continueScan = true;
  w.tree->SelectItem(w.tree->GetRootItem());
  QVERIFY(w.Run(kCmdScan));
  QVERIFY(w.offeredContinue);
  QCOMPARE(w.startText, QString("%1 (继续扫描) / 0.0 KB (重新扫描)").arg(QString::fromStdString(SizeText(reached))));
  QCOMPARE(static_cast<uint64_t>(w.Device().scanRange.scannedBytes), size);
  QCOMPARE(w.Panel()->TotalUnits(), (size - reached) / (2 << 20));
  QVERIFY(w.Panel()->Counters()[3] >= counted[3]);  // the hits before the stop are kept
  std::set<int> origins;
  for (const PartitionInfo& p : w.Device().partitions) origins.insert(p.origin);
  QCOMPARE(origins, (std::set<int>{0, 1, 2, 4}));
  QCOMPARE(w.Log().last(), QString("Mount: %1 completed").arg(name_));

  // Scanned to the end: nothing left to continue.
  w.continueScan = false;
  w.offeredContinue = true;
  w.commands->SetScanAsker([&w](const DeviceInfo& device, uint64_t start, uint64_t size, ScanRequest*) {
    CScanParaDlg dialog(device, start, size);
    w.offeredContinue = dialog.ContinueButton()->isEnabled();
    return false;
  });
  w.tree->SelectItem(w.tree->GetRootItem());
  w.frame.Command(kCmdScan)->trigger();
  QVERIFY(!w.offeredContinue);
}

void ScanRunTest::scanInformationSavedAndOpenedInFreshWindow() {
  const QString info = QString::fromStdString(dir_->File("saved.tsscn"));
  QStringList rows;
  {
    Window w(image_);
    QVERIFY(w.Run(kCmdScan));
    rows = w.Rows();
    QVERIFY(rows.size() >= 3);
    w.file = info;
    w.tree->SelectItem(w.tree->GetRootItem());
    QVERIFY(w.Run(kCmdSaveScanInfo));
    QCOMPARE(w.Log().last(), QString("Save scan information: %1 completed").arg(name_));
    QVERIFY(QFileInfo(info).size() > 0);
    // Only a device row names what to save.
    w.tree->SelectItem(w.tree->GetChildItem(w.tree->GetRootItem()));
    w.frame.Command(kCmdSaveScanInfo)->trigger();
    QCOMPARE(w.Log().last(), QString("Please select correct device"));
  }
  Window fresh(image_);
  fresh.file = info;
  QVERIFY(fresh.Run(kCmdOpenScanInfo));
  const QStringList log = fresh.Log();
  QVERIFY(log.contains(QString("Open scan information: %1,please wait...").arg(name_)));
  QCOMPARE(log.last(), QString("Open scan information: %1 completed").arg(name_));
  QCOMPARE(fresh.Rows(), rows);
  QCOMPARE(fresh.frame.Command(kCmdOpenScanInfo)->isEnabled(), true);

  // The device menu: save and delete are offered once a scan found something;
  // deleting drops the found rows.
  std::unique_ptr<QMenu> menu(fresh.tree->MakeDeviceMenu(fresh.tree->GetRootItem()));
  for (QAction* action : menu->actions())
    if (action->data().toInt() == kCmdDevSaveScanInfo || action->data().toInt() == kCmdDevDeleteScanInfo ||
        action->data().toInt() == kCmdDevScan)
      QVERIFY(action->isEnabled());
  fresh.tree->SelectItem(fresh.tree->GetRootItem());
  fresh.tree->RunDeviceCommand(kCmdDevDeleteScanInfo);
  QCOMPARE(fresh.Rows(), QStringList{rows.filter("Unknown")});
  QCOMPARE(fresh.Device().scanRange.scanLength, int64_t{0});
}

void ScanRunTest::badScanInformationTargetsAndFiles() {
  Window w(image_);
  QVERIFY(w.Run(kCmdScan));
  const QStringList rows = w.Rows();
  const qint64 imageSize = QFileInfo(image_).size();
  const QByteArray head = [this] {
    QFile f(image_);
    return f.open(QIODevice::ReadOnly) ? f.read(1 << 20) : QByteArray();
  }();

  // Targets that must not be written: the image being read, a folder that is
  // not there. Refused with a log line and a message; nothing is written.
  const struct {
    QString path;
    QString why;
  } targets[] = {{image_, ""}, {QString::fromStdString(dir_->File("none/x.tsscn")), "its folder does not exist"}};
  for (const auto& target : targets) {
    w.boxes.clear();
    w.file = target.path;
    w.tree->SelectItem(w.tree->GetRootItem());
    QVERIFY(w.Run(kCmdSaveScanInfo));
    QCOMPARE(w.boxes.size(), 1);
    QVERIFY2(w.boxes.front().startsWith("Cannot write " + target.path), qPrintable(w.boxes.front()));
    if (!target.why.isEmpty()) QVERIFY(w.boxes.front().endsWith(target.why));
    QCOMPARE(w.Log().last(), w.boxes.front());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(dir_->File("none"))));
  }
  QFile image(image_);
  QVERIFY(image.open(QIODevice::ReadOnly));
  QCOMPARE(image.size(), imageSize);
  QCOMPARE(image.read(1 << 20), head);

  // The scan dialog refuses the image too, before anything starts.
  {
    CScanParaDlg dialog(w.Device(), 0, w.Device().sizeBytes);
    QStringList said;
    dialog.SetMessageBox([&said](const QString& text) { said << text; });
    dialog.SetPathChooser([this] { return image_; });
    dialog.SaveInfoBox()->setChecked(true);
    dialog.BrowseButton()->click();
    dialog.ScanButton()->click();
    QVERIFY(dialog.result() != QDialog::Accepted);
    QCOMPARE(said.size(), 1);
    QVERIFY(said.front().startsWith("Cannot write " + image_));
  }

  // A file that is no scan information: said so, the device keeps its rows.
  const QString text = QString::fromStdString(dir_->File("notes.tsscn"));
  {
    QFile notes(text);
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write(QByteArray(4096, 'x')) == 4096);
  }
  const size_t partitions = w.Device().partitions.size();
  w.boxes.clear();
  w.file = text;
  QVERIFY(w.Run(kCmdOpenScanInfo));
  QCOMPARE(w.boxes.size(), 1);
  QVERIFY(w.boxes.front().startsWith(text + " is not a scan information file"));
  QCOMPARE(w.Log().last(), QString("%1 is not a scan information file").arg(text));
  QCOMPARE(w.Device().partitions.size(), partitions);
  QCOMPARE(w.Rows(), rows);
}

void ScanRunTest::quickScanAddsPartitionsUnderTheDevice() {
  Window w(quickImage_);
  const QString name = QFileInfo(quickImage_).absoluteFilePath();
  QVERIFY(w.Run(kCmdQuickScan));
  const QStringList log = w.Log();
  QVERIFY(log.contains(QString("Quick scan: %1,please wait...").arg(name)));
  QCOMPARE(log.last(), QString("Quick scan: %1 completed").arg(name));
  QVERIFY(!w.tree->Runner().ProgressDialog() || !w.tree->Runner().ProgressDialog()->isVisible());
  // The four volumes, found near each other, in green under the device row.
  QStringList found;
  for (TreeItem row = w.tree->GetChildItem(w.tree->GetRootItem()); row; row = w.tree->GetNextSiblingItem(row)) {
    const PartitionInfo* p = w.tree->PartitionOfRow(row);
    if (p->origin != 8) continue;
    QCOMPARE(w.tree->GetItemTextColor(row), QColor(0, 128, 0));
    found << w.tree->GetItemText(row, 2);
  }
  found.sort();
  QCOMPARE(found, (QStringList{"EXFAT", "FAT16", "FAT32", "NTFS"}));
  // From a partition row of the device as well (the menu's own entry).
  w.tree->SelectItem(w.tree->GetChildItem(w.tree->GetRootItem()));
  w.tree->RunDeviceCommand(kCmdDevQuickScan);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCOMPARE(w.Log().last(), QString("Quick scan: %1 completed").arg(name));
}

void ScanRunTest::commandsWhileAScanRuns() {
  Window w(quickImage_);
  QVERIFY(w.Run(kCmdQuickScan));
  // The scan holds at its first read until the test lets it go on.
  std::atomic<int> held{0};
  std::atomic<bool> release{false};
  w.commands->SetScanReader([&](DeviceHandle& h, void* buffer, uint32_t length, uint64_t offset) {
    held.store(1);
    for (int i = 0; i < 60000 && !release.load(); ++i) QThread::msleep(1);
    return ReadDevice(h, buffer, length, offset);
  });
  w.tree->SelectItem(w.tree->GetRootItem());
  w.frame.Command(kCmdScan)->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(held.load() == 1, kWaitMs);

  // Every scanning command refuses with exactly one warning line.
  for (int command : {kCmdScan, kCmdQuickScan, kCmdSaveScanInfo, kCmdOpenScanInfo}) {
    const int lines = w.frame.LogPane()->LineCount();
    w.file = QString::fromStdString(dir_->File("busy.tsscn"));
    w.tree->SelectItem(w.tree->GetRootItem());
    w.frame.Command(command)->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(w.frame.LogPane()->LineCount(), lines + 1);
    QCOMPARE(w.Log().last(), QString("The other threads is working,please wait..."));
  }
  QVERIFY(!QFileInfo::exists(QString::fromStdString(dir_->File("busy.tsscn"))));
  // A found partition cannot be opened meanwhile.
  QStringList boxes;
  w.tree->SetMessageBox([&boxes](const QString& text) { boxes << text; });
  w.tree->OpenPartitionTab(w.tree->GetChildItem(w.tree->GetRootItem()));
  QCOMPARE(boxes, QStringList{"此分区已经被打开"});
  QCOMPARE(w.frame.Tabs()->count(), 1);

  release.store(true);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  QCOMPARE(w.Log().last(), QString("Mount: %1 completed").arg(QFileInfo(quickImage_).absoluteFilePath()));
}

void ScanRunTest::scanOfAFoundPartitionsRange() {
  Window w(image_);
  QVERIFY(w.Run(kCmdScan));
  TreeItem exfat = nullptr;
  for (TreeItem row = w.tree->GetChildItem(w.tree->GetRootItem()); row; row = w.tree->GetNextSiblingItem(row))
    if (w.tree->GetItemText(row, 2) == "EXFAT") exfat = row;
  QVERIFY(exfat != nullptr);
  const PartitionInfo found = *w.tree->PartitionOfRow(exfat);
  // The device menu's "扫描..." on the row scans that range only; the record
  // the row stood for is dropped by the new scan and found again.
  w.tree->SelectItem(exfat);
  w.tree->RunDeviceCommand(kCmdDevScan);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  QCOMPARE(w.startText, QString::fromStdString(SizeText(found.startOffset)));
  const QString name = QString::fromStdString(found.name);
  QVERIFY2(w.Log().contains(QString("Scan: %1,please wait...").arg(name)), qPrintable(w.Log().join("\n")));
  QCOMPARE(w.Log().last(), QString("Mount: %1 completed").arg(name));
  QCOMPARE(w.Device().scanRange.scanStart, static_cast<int64_t>(found.startOffset));
  QCOMPARE(w.Device().scanRange.scannedBytes, static_cast<int64_t>(found.sizeBytes));
  QStringList systems;
  for (const PartitionInfo& p : w.Device().partitions)
    if (p.origin != 0) systems << QString::fromStdString(p.fsName);
  QCOMPARE(systems, QStringList{"EXFAT"});
  QCOMPARE(w.tree->GetChildCount(w.tree->GetRootItem()), 2);
}

QTEST_MAIN(ScanRunTest)
#include "scan_run_test.moc"

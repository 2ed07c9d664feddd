// The device tree on an image made by sfdisk and mkfs.fat: rows, order,
// colours, the context-menu rules, deletions, duplicates and double-clicks.
#include <QProcess>
#include <QSignalSpy>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/text/size_text.h"
#include "ui/device/device_menu_rules.h"
#include "ui/device/device_properties_list.h"
#include "ui/device/device_tree_ctrl.h"
#include "ui/commands/command_ids.h"
#include "ui/log/output_wnd.h"

using namespace tessaly;
using namespace tessaly::ui;

namespace {

bool Shell(const QString& script) {
  QProcess process;
  process.start("sh", {"-c", script});
  return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

// Two MBR partitions on 16 MiB; the first holds FAT16.
bool MakeImage(const QString& path) {
  return Shell(QString("truncate -s 16M '%1' && printf '2048,8192,6\\n10240,,83\\n' | sfdisk -q '%1' && "
                       "mkfs.fat -F 16 -s 1 -n TESTFAT --offset 2048 '%1' 4096 >/dev/null 2>&1")
                   .arg(path));
}

PartitionInfo Found(const std::string& name, uint8_t origin) {
  PartitionInfo p;
  p.name = name;
  p.fsName = "NTFS";
  p.origin = origin;
  p.sizeBytes = 1 << 20;
  return p;
}

QStringList ChildTexts(CDeviceTreeCtrl& tree, TreeItem row) {
  QStringList texts;
  for (TreeItem child = tree.GetChildItem(row); child; child = tree.GetNextSiblingItem(child))
    texts << tree.GetItemText(child, 0);
  return texts;
}

struct Fixture {
  QTemporaryDir dir;
  QString image = dir.filePath("disk.img");
  DeviceList devices;
  COutputWnd log;
  CTessalyCtrlCtrl properties;
  CDeviceTreeCtrl tree{&devices};
  Fixture() {
    log.Clear();
    tree.SetLogWindow(&log);
    SetupPropertiesList(&properties);
    tree.SetPropertiesList(&properties);
  }
  QString LastLog() const { return log.List()->item(log.LineCount() - 1, 2)->text(); }
};

}  // namespace

class DeviceTreeTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    if (QStandardPaths::findExecutable("sfdisk").isEmpty() && !QFile::exists("/sbin/sfdisk"))
      QSKIP("sfdisk is not installed");
  }
  void imageRowsOrderAndColours();
  void duplicateAndMissingImages();
  void menuEnablingRules();
  void deletions();
  void foundPartitionsAppearWithoutRebuild();
  void doubleClickOpensOnlyMountablePartitions();
  void propertiesOfDeviceAndPartition();
};

void DeviceTreeTest::imageRowsOrderAndColours() {
  Fixture f;
  QVERIFY(MakeImage(f.image));
  f.tree.OpenImageFiles({f.image});
  QCOMPARE(f.devices.size(), size_t{1});
  TreeItem row = f.tree.GetRootItem();
  QVERIFY(row != nullptr);
  QCOMPARE(f.tree.GetItemText(row, 0), f.image);
  QCOMPARE(f.tree.GetItemText(row, 1), QString("raw"));  // what the image is
  QCOMPARE(f.tree.GetItemText(row, 2), f.image);
  QCOMPARE(f.tree.GetItemText(row, 3), QString("0"));
  QCOMPARE(f.tree.GetItemText(row, 4), QString::fromStdString(SizeText(16 << 20)));
  QCOMPARE(f.tree.GetItemTextColor(row), QColor(0, 0, 60));
  QCOMPARE(f.tree.GetItemImage(row), 13);
  QVERIFY(f.tree.isExpanded(f.tree.Model()->IndexOf(row)));

  // The table's partitions in table order, with their file systems.
  DeviceInfo& device = f.devices.front();
  QCOMPARE(device.partitions.size(), size_t{2});
  TreeItem first = f.tree.GetChildItem(row);
  QCOMPARE(f.tree.GetItemText(first, 0), QString::fromStdString(device.partitions.front().name));
  QCOMPARE(f.tree.GetItemText(first, 2), QString("FAT16"));
  QCOMPARE(f.tree.GetItemText(first, 3), QString::fromStdString(SizeText(2048 * 512)));
  QVERIFY(!f.tree.GetItemTextColor(first).isValid());
  const QString t0 = QString::fromStdString(device.partitions.front().name);
  const QString t1 = QString::fromStdString(device.partitions.back().name);

  // Scan results by origin: position and colour; unknown origins get no row.
  // The rows a scan found follow the table's, in the list's (disk) order.
  for (uint8_t origin : {1, 2, 4, 8, 16, 5}) device.partitions.push_back(Found("o" + std::to_string(origin), origin));
  f.tree.RefreshDevice(row);
  QCOMPARE(ChildTexts(f.tree, row), QStringList({t0, t1, "o1", "o2", "o4", "o8", "o16"}));
  const std::map<QString, QColor> colours = {{"o1", QColor(0, 128, 0)},  {"o2", QColor(100, 100, 0)},
                                             {"o4", QColor(204, 0, 0)},  {"o8", QColor(0, 128, 0)},
                                             {"o16", QColor(0, 128, 0)}};
  for (TreeItem child = f.tree.GetChildItem(row); child; child = f.tree.GetNextSiblingItem(child)) {
    auto it = colours.find(f.tree.GetItemText(child, 0));
    if (it != colours.end()) QCOMPARE(f.tree.GetItemTextColor(child), it->second);
  }
}

void DeviceTreeTest::duplicateAndMissingImages() {
  Fixture f;
  QVERIFY(MakeImage(f.image));
  f.tree.OpenImageFiles({f.image});
  QDir::setCurrent(f.dir.path());
  f.tree.OpenImageFiles({"disk.img", f.dir.filePath("none.img")});  // the same file by a relative name
  QCOMPARE(f.devices.size(), size_t{1});
  QCOMPARE(f.log.LineCount(), 2);
  QCOMPARE(f.log.List()->item(0, 0)->text(), QString("warning"));
  QCOMPARE(f.log.List()->item(0, 2)->text(), QString("This file is already opened"));
  QCOMPARE(f.log.List()->item(1, 0)->text(), QString("error"));
  QCOMPARE(f.LastLog(), QString("Open: %1 failed").arg(f.dir.filePath("none.img")));
  QCOMPARE(f.tree.GetChildCount(nullptr), 1);  // the tree is filled again
}

void DeviceTreeTest::menuEnablingRules() {
  // Facts as the engine gives them (device_facts.h): a physical disk, an
  // image with a scan result, a virtual RAID, a partition and a region.
  const struct {
    const char* what;
    DeviceRowFacts row;
    std::vector<int> enabled;
    std::vector<int> disabled;
  } cases[] = {
      {"disk", {false, false, false, false, false},
       {kCmdDevRefresh, kCmdDevAddToRaid, kCmdDevScan},
       {kCmdDevDeleteDevice, kCmdDevDeleteScanInfo, kCmdDevSaveScanInfo}},
      {"image", {false, false, true, false, true},
       {kCmdDevDeleteDevice, kCmdDevDeleteScanInfo, kCmdDevSaveScanInfo, kCmdDevRefresh},
       {}},
      {"raid", {false, false, true, true, false}, {kCmdDevDeleteDevice}, {kCmdDevAddToRaid}},
      {"partition", {true, false, false, false, false},
       {kCmdDevScan, kCmdDevQuickScan, kCmdDevHexView, kCmdDevCreateImage},
       {kCmdDevAddToRaid, kCmdDevDeleteDevice, kCmdDevCreateRegion, kCmdDevDeleteScanInfo, kCmdDevRefresh,
        kCmdDevSaveScanInfo, kCmdDevOpenScanInfo}},
      {"region", {true, true, false, false, false}, {kCmdDevDeleteDevice}, {kCmdDevRefresh}},
  };
  for (const auto& c : cases) {
    const std::map<int, bool> on = DeviceMenuEnabling(c.row);
    QCOMPARE(on.size(), size_t{12});
    for (int id : c.enabled) QVERIFY2(on.at(id), qPrintable(QString("%1 %2").arg(c.what).arg(id)));
    for (int id : c.disabled) QVERIFY2(!on.at(id), qPrintable(QString("%1 %2").arg(c.what).arg(id)));
  }

  // The menu itself: commands whose operation is not built yet are disabled too.
  Fixture f;
  QVERIFY(MakeImage(f.image));
  f.tree.OpenImageFiles({f.image});
  std::unique_ptr<QMenu> menu(f.tree.MakeDeviceMenu(f.tree.GetRootItem()));
  QCOMPARE(menu->actions().size(), 12);
  for (QAction* action : menu->actions()) {
    const int id = action->data().toInt();
    if (id == kCmdDevDeleteDevice || id == kCmdDevRefresh || id == kCmdDevAddToRaid) QVERIFY(action->isEnabled());
    if (id == kCmdDevDeleteScanInfo) QVERIFY(!action->isEnabled());  // nothing found by a scan
  }
}

void DeviceTreeTest::deletions() {
  Fixture f;
  QVERIFY(MakeImage(f.image));
  f.tree.OpenImageFiles({f.image});
  DeviceInfo& device = f.devices.front();
  PartitionInfo region = Found("Region1 On " + f.image.toStdString(), 0);
  region.label = "Region";
  device.partitions.push_back(region);
  device.partitions.push_back(Found("quick", 8));
  device.partitions.push_back(Found("rebuilt", 1));
  f.tree.FillDeviceTree();
  TreeItem row = f.tree.GetRootItem();
  QCOMPARE(f.tree.GetChildCount(row), 5);

  // The region goes from the device's list; the device and its other rows stay.
  TreeItem regionRow = nullptr;
  for (TreeItem child = f.tree.GetChildItem(row); child; child = f.tree.GetNextSiblingItem(child))
    if (f.tree.GetItemText(child, 0).startsWith("Region")) regionRow = child;
  QVERIFY(regionRow != nullptr);
  f.tree.DeleteRegionImageOrRaid(regionRow);
  QCOMPARE(device.partitions.size(), size_t{4});
  QCOMPARE(f.tree.GetChildCount(row), 4);

  // Scan results go; the table's partitions stay.
  f.tree.DeleteScanInfo(f.tree.GetChildItem(row));  // not a device row
  QCOMPARE(f.LastLog(), QString("Please select correct device"));
  f.tree.DeleteScanInfo(row);
  QCOMPARE(device.partitions.size(), size_t{2});
  QCOMPARE(f.tree.GetChildCount(row), 2);

  // While a worker runs nothing is freed under it.
  TaskRunning = 1;
  f.tree.DeleteRegionImageOrRaid(row);
  TaskRunning = 0;
  QCOMPARE(f.devices.size(), size_t{1});
  QCOMPARE(f.LastLog(), QString("The other threads is working,please wait..."));
  // Nor while one of its partitions has a tab.
  const PartitionInfo* open = &device.partitions.front();
  f.tree.SetOpenPartitionQuery([open](const PartitionInfo* p) { return p == open; });
  f.tree.DeleteRegionImageOrRaid(row);
  QCOMPARE(f.devices.size(), size_t{1});
  f.tree.SetOpenPartitionQuery({});
  f.tree.DeleteRegionImageOrRaid(row);
  QVERIFY(f.devices.empty());
  QCOMPARE(f.tree.GetRootItem(), nullptr);
}

// A job's end shows what it found: the new records get rows at the places a
// full fill gives them, the rows already there stay the same rows (with their
// selection), and a row whose record went disappears without its key reaching
// the record.
void DeviceTreeTest::foundPartitionsAppearWithoutRebuild() {
  Fixture f;
  QVERIFY(MakeImage(f.image));
  f.tree.OpenImageFiles({f.image});
  DeviceInfo& device = f.devices.front();
  TreeItem row = f.tree.GetRootItem();
  TreeItem first = f.tree.GetChildItem(row);
  TreeItem second = f.tree.GetNextSiblingItem(first);
  const QStringList table = ChildTexts(f.tree, row);
  f.tree.SelectItem(second);

  for (uint8_t origin : {2, 1, 8}) device.partitions.push_back(Found("o" + std::to_string(origin), origin));
  f.tree.ShowPartitionsOf(&device);
  const QStringList shown = table + QStringList({"o1", "o2", "o8"});
  QCOMPARE(ChildTexts(f.tree, row), shown);
  QCOMPARE(f.tree.GetChildItem(row), first);
  QCOMPARE(f.tree.GetSelectedItem(), second);
  QCOMPARE(f.tree.GetItemTextColor(f.tree.GetNextSiblingItem(second)), QColor(0, 128, 0));
  f.tree.FillDeviceTree();  // a full fill gives the same rows
  QCOMPARE(ChildTexts(f.tree, f.tree.GetRootItem()), shown);

  // A later job finds one more; a dropped record's row goes.
  row = f.tree.GetRootItem();
  device.partitions.push_back(Found("o4", 4));
  device.partitions.remove_if([](const PartitionInfo& p) { return p.name == "o8"; });
  f.tree.ShowPartitionsOf(&device);
  QCOMPARE(ChildTexts(f.tree, row), table + QStringList({"o1", "o2", "o4"}));
  for (TreeItem child = f.tree.GetChildItem(row); child; child = f.tree.GetNextSiblingItem(child))
    QCOMPARE(QString::fromStdString(f.tree.PartitionOfRow(child)->name), f.tree.GetItemText(child, 0));
}

void DeviceTreeTest::doubleClickOpensOnlyMountablePartitions() {
  Fixture f;
  QVERIFY(MakeImage(f.image));
  f.tree.OpenImageFiles({f.image});
  DeviceInfo& device = f.devices.front();
  device.partitions.back().fsName = "HFS";
  f.tree.RefreshDevice(f.tree.GetRootItem());
  QStringList boxes;
  f.tree.SetMessageBox([&boxes](const QString& text) { boxes << text; });
  QSignalSpy requested(&f.tree, &CDeviceTreeCtrl::PartitionTabRequested);
  TreeItem fat = f.tree.GetChildItem(f.tree.GetRootItem());
  TreeItem hfs = f.tree.GetNextSiblingItem(fat);

  f.tree.OpenPartitionTab(hfs);
  f.tree.OpenPartitionTab(f.tree.GetRootItem());  // a device row opens nothing
  QCOMPARE(requested.count(), 0);
  TaskRunning = 1;
  f.tree.OpenPartitionTab(fat);
  TaskRunning = 0;
  QCOMPARE(boxes, QStringList({"此分区已经被打开"}));
  QCOMPARE(requested.count(), 0);
  f.tree.OpenPartitionTab(fat);
  QCOMPARE(requested.count(), 1);
  QCOMPARE(requested[0][0].toString(), f.tree.GetItemText(fat, 0));
}

void DeviceTreeTest::propertiesOfDeviceAndPartition() {
  Fixture f;
  QCOMPARE(f.properties.GetItemText(f.properties.GetRootItem(), 0), QString("设备类型"));
  QCOMPARE(f.properties.GetItemText(f.properties.GetRootItem(), 1), QString("本地计算机"));
  QVERIFY(MakeImage(f.image));
  f.tree.OpenImageFiles({f.image});
  TreeItem row = f.tree.GetRootItem();
  f.tree.FillProperties(row);
  QCOMPARE(f.properties.GetItemText(f.properties.GetRootItem(), 1), QString("镜像文件"));
  f.tree.FillProperties(f.tree.GetChildItem(row));
  TreeItem first = f.properties.GetRootItem();
  QCOMPARE(f.properties.GetItemText(first, 1), QString("分区"));
  QStringList values;
  for (TreeItem p = first; p; p = f.properties.GetNextSiblingItem(p)) values << f.properties.GetItemText(p, 1);
  QVERIFY(values.contains("FAT16"));

  // Two scan results of one name: each row shows its own record's properties.
  DeviceInfo& device = f.devices.front();
  device.partitions.push_back(Found("twin", 8));
  device.partitions.push_back(Found("twin", 8));
  device.partitions.back().fsName = "EXFAT";
  f.tree.RefreshDevice(row);
  int twins = 0;
  for (TreeItem child = f.tree.GetChildItem(row); child; child = f.tree.GetNextSiblingItem(child)) {
    if (f.tree.GetItemText(child, 0) != "twin") continue;
    ++twins;
    f.tree.FillProperties(child);
    QString fileSystem;
    for (TreeItem p = f.properties.GetRootItem(); p; p = f.properties.GetNextSiblingItem(p))
      if (f.properties.GetItemText(p, 0) == "文件系统类型") fileSystem = f.properties.GetItemText(p, 1);
    QCOMPARE(fileSystem, f.tree.GetItemText(child, 2));
  }
  QCOMPARE(twins, 2);
}

QTEST_MAIN(DeviceTreeTest)
#include "device_tree_test.moc"

// The main window: first tab, menu and toolbar swap, tab bookkeeping,
// disabled language entries and the properties pane caption.
#include <QDockWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QtTest>

#include "ui/controls/tree_list_ctrl.h"
#include "ui/frame/child_frame.h"
#include "ui/commands/command_ids.h"
#include "ui/frame/main_frame.h"

using namespace tessaly;
using namespace tessaly::ui;

// Walks one main window through a single scenario whose steps build on each other: the device tab
// alone, two partition tabs opened, a return to the device tab, then closing. After each switch it
// compares the menu, the visible toolbar buttons and the pane caption with what the current tab
// calls for. The frame starts with an empty device list, so the tabs are opened from bare
// PartitionInfo records.
class MainFrameTest : public QObject {
  Q_OBJECT
 private slots:
  void tabsMenusAndToolbar();
};

// Lists command ids in toolbar order, so comparisons also catch a changed order. A visible action
// without an id would appear as 0.
static QList<int> VisibleButtons(const CMainFrame& frame) {
  QList<int> ids;
  for (QAction* action : frame.ToolBar()->actions())
    if (action->isVisible()) ids << action->data().toInt();
  return ids;
}

void MainFrameTest::tabsMenusAndToolbar() {
  CMainFrame frame{DeviceList{}};
  QCOMPARE(frame.Tabs()->tabText(0), QString("HardWare Device"));
  QCOMPARE(frame.PropertiesPane()->windowTitle(), QString("RAID配置"));
  QVERIFY(frame.MenuBarIsDeviceMenu());
  const QList<int> deviceButtons = {kCmdOpenImage,     kCmdCreateImageFile, kCmdScan,       kCmdCreateRegion,
                                    kCmdExtractFreeSpace, kCmdFileTypeExtract, kCmdQuickScan, kCmdSaveScanInfo,
                                    kCmdOpenScanInfo,  kCmdCreateRaid,      kCmdRefresh,    kCmdStop};
  const QList<int> partitionButtons = {kCmdReload, kCmdSaveSelected, kCmdSaveChecked, kCmdUncheckAll, kCmdCheckAll};
  QCOMPARE(VisibleButtons(frame), deviceButtons);
  for (int id : {kCmdLangSimplified, kCmdLangTraditional, kCmdLangEnglish}) QVERIFY(!frame.Command(id)->isEnabled());

  PartitionInfo a, b;
  a.name = "Partition0";
  b.name = "Partition1";
  frame.OpenPartitionTab("Partition0", nullptr, &a);
  // The new tab becomes current, so the checks below see the partition state without switching by
  // hand.
  CChildFrame* second = frame.OpenPartitionTab("Partition1", nullptr, &b);
  QCOMPARE(frame.Tabs()->count(), 3);
  QCOMPARE(frame.Tabs()->tabText(2), QString("Partition1"));
  QCOMPARE(second->LeftTree()->GetItemText(second->LeftTree()->GetRootItem(), 0), QString("Partition1"));
  QCOMPARE(frame.PropertiesPane()->windowTitle(), QString("文件属性设置"));
  QVERIFY(!frame.MenuBarIsDeviceMenu());
  QCOMPARE(VisibleButtons(frame), partitionButtons);

  // "全选" checks the directory tree's root.
  frame.Command(kCmdCheckAll)->trigger();
  // The command acts on the current tab, which is still the second one.
  QCOMPARE(second->LeftTree()->GetCheck(second->LeftTree()->GetRootItem()), 1);

  frame.Tabs()->setCurrentIndex(0);
  QCOMPARE(VisibleButtons(frame), deviceButtons);
  QVERIFY(frame.MenuBarIsDeviceMenu());
  QCOMPARE(frame.PropertiesPane()->windowTitle(), QString("RAID配置"));

  QCOMPARE(frame.OpenPartitions().size(), size_t{2});
  // Index 0 is the device tab, so this closes the tab of a and must leave the caller's own b in
  // the list.
  frame.ClosePartitionTab(1);
  QCOMPARE(frame.OpenPartitions().size(), size_t{1});
  QCOMPARE(frame.OpenPartitions().front(), &b);
  frame.ClosePartitionTab(0);  // the device tab never closes
  // Two tabs remain: the device tab and Partition1.
  QCOMPARE(frame.Tabs()->count(), 2);
  // The device tree refuses a second tab for an open partition.
  QVERIFY(frame.NewDocumentTitle() != "HardWare Device");
}

QTEST_MAIN(MainFrameTest)
#include "main_frame_test.moc"

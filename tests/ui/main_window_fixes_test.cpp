// The main window as a user at 1280 x 800 sees it: the file list's columns
// and tooltips, a filter pane that can be made narrow, alike toolbar
// buttons, Qt's dialog buttons in Chinese, the log pane's height after the
// window shrinks and grows, and views that follow the records after
// "全选" + "重新载入" and after a device is deleted.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "fixtures/test_volume.h"
#include "ui/app/qt_translations.h"
#include "ui/device/device_tree_ctrl.h"
#include "ui/filelist/file_list_model.h"
#include "ui/filelist/right_list_ctrl.h"
#include "ui/filter/setting_dlg.h"
#include "ui/frame/child_frame.h"
#include "ui/commands/command_ids.h"
#include "ui/frame/main_frame.h"
#include "ui/log/output_wnd.h"
#include "ui/partition/directory_tree_ctrl.h"
#include "ui/task/task_runner.h"

using namespace tessaly;
using namespace tessaly::ui;

namespace {

// Checks sizes, texts and view contents of the main window after resizes and commands. Tests that
// need real records open a generated disk image and are skipped when it could not be built.
// Loading and filtering run as tasks, so a step that depends on their result first waits for
// TaskRunner to go idle and then lets the event loop deliver what is queued. The stop button test
// starts no task; it sets the shared TaskRunning and CancelRequested flags itself and puts them
// back.
constexpr int kWaitMs = 120000;

// Looks at direct children only and returns the first whose first column matches exactly, or null
// when there is none.
TreeItem ChildNamed(CTessalyCtrlCtrl& tree, TreeItem row, const QString& name) {
  for (TreeItem child = tree.GetChildItem(row); child; child = tree.GetNextSiblingItem(child))
    if (tree.GetItemText(child, 0) == name) return child;
  return nullptr;
}

}  // namespace

class MainWindowFixesTest : public QObject {
  Q_OBJECT
 private slots:
  void toolbarButtonsAlike();
  void qtDialogButtonsInChinese();
  void logPaneHeightComesBack();
  void propertiesForgetADeletedDevice();
  void partitionTabAt1280x800();
  void stopVisibleAt1024();
};

void MainWindowFixesTest::toolbarButtonsAlike() {
  CMainFrame frame{DeviceList{}};
  frame.show();
  QVERIFY(QTest::qWaitForWindowExposed(&frame));
  QToolBar* bar = frame.ToolBar();
  // Hidden actions count too: the 12 device buttons and the 5 partition buttons share one bar.
  QCOMPARE(bar->actions().size(), 17);
  QSize first;
  for (QAction* action : bar->actions()) {
    const QPixmap image = action->icon().pixmap(32, 32);
    QVERIFY2(!image.isNull(), qPrintable(action->text() + " has no image"));
    // The size is compared in device-independent pixels, so a scaled display does not change the
    // result.
    QCOMPARE(image.deviceIndependentSize().toSize(), QSize(32, 32));
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
    QVERIFY(button);
    // Equal minimum and maximum sizes mean the button's size is fixed.
    QCOMPARE(button->minimumSize(), button->maximumSize());
    // A default QSize is invalid, so the first button sets the size that the others are held to.
    if (!first.isValid()) first = button->minimumSize();
    QCOMPARE(button->minimumSize(), first);
  }
  QVERIFY(first.width() >= 55 && first.height() >= 48);
}

void MainWindowFixesTest::qtDialogButtonsInChinese() {
  // The translation goes in before the box is built, because the box asks for its button texts
  // while it is being created.
  QVERIFY2(InstallQtChineseTranslation(*QCoreApplication::instance()), "qtbase_zh_CN is not installed");
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QString("取消"));
}

void MainWindowFixesTest::logPaneHeightComesBack() {
  CMainFrame frame{DeviceList{}};
  frame.resize(1280, 800);
  frame.show();
  QVERIFY(QTest::qWaitForWindowExposed(&frame));
  // Docks settle through the event loop, so heights are polled here and after each resize.
  QTRY_VERIFY(frame.LogPane()->height() >= 150);
  const int before = frame.LogPane()->height();
  // At 260 pixels the pane cannot keep its height, which makes the return to the old value below a
  // real test.
  frame.resize(1280, 260);
  QTRY_VERIFY(frame.LogPane()->height() < before);
  frame.resize(1280, 800);
  QTRY_COMPARE(frame.LogPane()->height(), before);
}

void MainWindowFixesTest::propertiesForgetADeletedDevice() {
  const test::TestDisk& disk = test::TestDiskOf(test::TestFs::Fat16);
  if (!disk.error.empty()) QSKIP(disk.error.c_str());
  CMainFrame frame{DeviceList{}};
  frame.OpenImageFiles({QString::fromStdString(disk.image)});
  CDeviceTreeCtrl* tree = frame.DeviceTree();
  CTessalyCtrlCtrl* properties = frame.DeviceTab()->PropertiesList();
  TreeItem row = tree->GetRootItem();
  QVERIFY(row);
  tree->SelectItem(row);
  tree->FillProperties(row);
  QCOMPARE(properties->GetItemText(properties->GetRootItem(), 1), QString("镜像文件"));
  // The list still shows the image's values at this point. Once its device is gone, it must fall
  // back to the local computer's entry.
  tree->RunDeviceCommand(kCmdDevDeleteDevice);
  QVERIFY(tree->GetRootItem() == nullptr);
  QCOMPARE(properties->GetItemText(properties->GetRootItem(), 0), QString("设备类型"));
  QCOMPARE(properties->GetItemText(properties->GetRootItem(), 1), QString("本地计算机"));
}

void MainWindowFixesTest::partitionTabAt1280x800() {
  const test::TestDisk& disk = test::TestDiskOf(test::TestFs::Exfat);
  if (!disk.error.empty()) QSKIP(disk.error.c_str());
  CMainFrame frame{DeviceList{}};
  frame.resize(1280, 800);
  frame.show();
  QVERIFY(QTest::qWaitForWindowExposed(&frame));
  frame.OpenImageFiles({QString::fromStdString(disk.image)});
  // The tab gets pointers to the frame's own records, so device and partition are references into
  // that list and not copies.
  DeviceInfo& device = frame.Devices().front();
  PartitionInfo* partition = nullptr;
  for (PartitionInfo& p : device.partitions)
    if (p.fsName == "EXFAT") partition = &p;
  QVERIFY(partition);
  CChildFrame* tab = frame.OpenPartitionTab(QString::fromStdString(partition->name), &device, partition);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  // An idle runner does not mean the views are up to date; queued updates still need the event
  // loop before the tree is read.
  QCoreApplication::processEvents();
  CDirectoryTreeCtrl* tree = tab->DirectoryTree();
  // The tree's root row is the partition itself; the file system's top directory is its child
  // "Root".
  TreeItem top = ChildNamed(*tree, tree->GetRootItem(), "Root");
  QVERIFY(top);
  tree->Expand(top);
  TreeItem docs = ChildNamed(*tree, top, "docs");
  QVERIFY(docs);
  tree->SelectItem(docs);
  QCoreApplication::processEvents();

  // The file list shows whole names and times, and the name column takes
  // the width the window gains.
  CTessalyRightListCtrl* list = tab->FileList();
  FileListModel* model = list->Model();
  // Stays -1 when the file is not listed, which the check after the loop turns into a failure.
  int readme = -1;
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->NameAt(r) == "readme.txt") readme = r;
  QVERIFY(readme >= 0);
  const QFontMetrics metrics = list->fontMetrics();
  const QString time = model->data(model->index(readme, kColModified), Qt::DisplayRole).toString();
  QVERIFY(!time.isEmpty());
  QVERIFY2(list->columnWidth(kColModified) > metrics.horizontalAdvance(time), qPrintable(time));
  QVERIFY(list->columnWidth(kColName) >= 200);
  // The icon shares the column with the name, so its width is added to that of the text.
  QVERIFY(list->columnWidth(kColName) > metrics.horizontalAdvance("readme.txt") + list->iconSize().width());
  const int nameBefore = list->columnWidth(kColName), timeBefore = list->columnWidth(kColModified);
  // The window gains 320 pixels; the name column must grow and the time column must keep its
  // width.
  frame.resize(1600, 800);
  QTRY_VERIFY(list->columnWidth(kColName) > nameBefore);
  QCOMPARE(list->columnWidth(kColModified), timeBefore);
  QCOMPARE(model->data(model->index(readme, kColName), Qt::ToolTipRole).toString(), QString("readme.txt"));
  // The filter pane may be dragged narrow.
  QVERIFY(frame.PropertiesPane()->minimumSizeHint().width() < 440);

  // "全选", a filter by extension, then "重新载入": the reload shows every
  // row unchecked and unfiltered, and so does the pane.
  frame.Command(kCmdCheckAll)->trigger();
  // Confirms the check mark is really set, so that the 0 after the reload proves it was cleared.
  QCOMPARE(tree->GetCheck(tree->GetRootItem()), 1);
  CSettingDlg* filter = frame.FilterDialog();
  filter->SearchMode()->setCurrentIndex(1);
  filter->PatternEdit()->setText("*.txt");
  QTest::mouseClick(filter->OkButton(), Qt::LeftButton);
  // Applying the filter is a task of its own; the reload is triggered only after it has finished.
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  frame.Command(kCmdReload)->trigger();
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  // Rows are looked up again by name, since handles taken before the reload may no longer stand
  // for rows of the tree.
  QTRY_VERIFY(ChildNamed(*tree, tree->GetRootItem(), "Root") != nullptr);
  QCOMPARE(tree->GetCheck(tree->GetRootItem()), 0);
  QCOMPARE(tree->GetCheck(ChildNamed(*tree, tree->GetRootItem(), "Root")), 0);
  // The pane must return to its defaults too, or it would show a filter that the reloaded list no
  // longer applies.
  QCOMPARE(filter->SearchMode()->currentIndex(), 0);
  QCOMPARE(filter->PatternEdit()->text(), QString());
  QVERIFY(filter->Values().showDeleted && filter->Values().showNormal && !filter->Values().sizeOn);
}

void MainWindowFixesTest::stopVisibleAt1024() {
  CMainFrame frame{DeviceList{}};
  frame.resize(1024, 700);
  frame.show();
  QVERIFY(QTest::qWaitForWindowExposed(&frame));
  QToolButton* stop = frame.CornerStopButton();
  QVERIFY(stop != nullptr && stop->isVisible());
  QCOMPARE(stop->text(), QString("停止"));
  // isVisible() is also true for a widget placed beyond the window's edge, so the button's
  // rectangle is mapped into the frame and checked for lying wholly inside.
  const QRect shown(stop->mapTo(&frame, QPoint(0, 0)), stop->size());
  QVERIFY2(frame.rect().contains(shown), "the stop button lies inside the window");
  QVERIFY(!stop->isEnabled());  // nothing to stop
  // Setting the flag by hand imitates a running task; the button follows it with some delay, hence
  // the polling.
  TaskRunning.store(1);
  QTRY_VERIFY(stop->isEnabled());
  // Cleared just before the click, so a 1 afterwards can only come from the button.
  CancelRequested.store(0);
  stop->click();
  QCOMPARE(CancelRequested.load(), 1);
  // Both flags are shared across the process and must not stay set for code that runs later.
  TaskRunning.store(0);
  CancelRequested.store(0);
  QTRY_VERIFY(!stop->isEnabled());
}

QTEST_MAIN(MainWindowFixesTest)
#include "main_window_fixes_test.moc"

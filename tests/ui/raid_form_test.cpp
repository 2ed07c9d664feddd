// The RAID form in the main window: three member images striped as RAID 5
// from a real FAT16 disk are added from the device tree, the array is
// created and submitted, and its partition lists and reads back; the matrix
// is edited by clicks and keys; a saved layout loads into a fresh form.
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QLabel>
#include <QtTest>

#include "engine/device/raid_form.h"
#include "engine/fs/node_path.h"
#include "engine/fs/volume.h"
#include "engine/output/volume_output.h"
#include "fixtures/recording_sink.h"
#include "fixtures/test_support.h"
#include "fixtures/test_volume.h"
#include "ui/controls/tree_list_ctrl.h"
#include "ui/device/device_tree_ctrl.h"
#include "ui/commands/command_ids.h"
#include "ui/frame/main_frame.h"
#include "ui/log/output_wnd.h"
#include "ui/raid/raid_form_dlg.h"
#include "ui/raid/raid_matrix_view.h"

using namespace tessaly;
using namespace tessaly::ui;

// Drives the RAID form both alone and inside CMainFrame, using member images that StripeMembers
// cuts from a known disk, so the right answer is known before the form computes it. BuildMatrix
// supplies the layout for the striping, and the form has to arrive at the same one by the user's
// choices or by detection. The frame tests follow the order the form needs: add members, create
// the array, submit, then mount. The helpers turn the matrix, log and tree into values that can be
// compared.
class RaidFormTest : public QObject {
  Q_OBJECT
 private slots:
  void raid5FromThreeImagesReadsTheDisk();
  void matrixCellsEditByClickAndKey();
  void layoutSavedLoadsIntoAFreshForm();
  void submitWithoutDeviceAndDeletedDevice();
  void autoDetectFillsTheFormAndLeavesSubmit();
};

namespace {

// Reads the view's matrix rather than its cell texts, and joins a row into one string such as "3 P
// 2".
QStringList MatrixRows(const CRaidMatrixView& view) {
  QStringList rows;
  for (const auto& row : view.Matrix().rows) {
    QStringList cells;
    for (const auto& c : row) cells << QString::fromStdString(c);
    rows << cells.join(' ');
  }
  return rows;
}

// Matches the whole text of column 2. Callers poll it with QTRY_VERIFY, so a line that arrives a
// little later still counts.
bool LogHas(const COutputWnd& log, const QString& text) {
  for (int r = 0; r < log.List()->rowCount(); ++r)
    if (log.List()->item(r, 2)->text() == text) return true;
  return false;
}

// Walks the top-level rows and returns the first with this exact text in column 0, or null, which
// callers also use to prove a row is gone.
TreeItem TopRow(CDeviceTreeCtrl& tree, const QString& text) {
  for (TreeItem row = tree.GetRootItem(); row; row = tree.GetNextSiblingItem(row))
    if (tree.GetItemText(row, 0) == text) return row;
  return nullptr;
}

// Stripes `disk` over three member files the way a RAID 5 controller with
// `matrix` and `block` would have written them: data blocks by their
// numbers, P the XOR of its row.
QStringList StripeMembers(const std::vector<uint8_t>& disk, const RaidMatrix& matrix, size_t block,
                          const test::TempDir& dir) {
  // One column per row goes to parity, so d data blocks remain: 3 members with 64 KB blocks carry
  // 128 KB of disk per row.
  const size_t n = static_cast<size_t>(matrix.columns), d = n - 1;
  // Rounds up so a partial last row is still written; the zero-filled members pad what the disk
  // doesn't reach.
  const size_t rows = (disk.size() + d * block - 1) / (d * block);
  std::vector<std::vector<uint8_t>> members(n, std::vector<uint8_t>(rows * block, 0));
  for (size_t g = 0; g < rows; ++g) {
    // The matrix repeats down the members: with 3 matrix rows, stripe row 4 uses matrix row 1
    // again.
    const auto& row = matrix.rows[g % matrix.rows.size()];
    std::vector<uint8_t> parity(block, 0);
    for (size_t t = 0; t < n; ++t) {
      if (row[t] == "P") continue;
      // The cell's number modulo d is the block's place within its row, and g * d is the row's
      // first block. For cell "3" with d = 2, row 1 gives block 1 * 2 + 1 = 3, and row 4 gives 4 *
      // 2 + 1 = 9. Cells must be numbers or P, since stoul throws on other letters.
      const size_t from = (g * d + std::stoul(row[t]) % d) * block;
      // Stops at the disk's end. Bytes past it stay zero in the member and add nothing to the
      // parity, so the two still agree.
      for (size_t i = 0; i < block && from + i < disk.size(); ++i) {
        members[t][g * block + i] = disk[from + i];
        parity[i] ^= disk[from + i];
      }
    }
    // Parity needs a second pass because its column can come before the data, as in "P 4 5".
    for (size_t t = 0; t < n; ++t)
      if (row[t] == "P") std::copy(parity.begin(), parity.end(), members[t].begin() + g * block);
  }
  QStringList paths;
  for (size_t t = 0; t < n; ++t) {
    const std::string path = dir.File("member" + std::to_string(t) + ".img");
    // A failed write gives an empty list, which the callers catch by checking the number of paths.
    if (!test::WriteFileBytes(path, members[t])) return {};
    paths << QString::fromStdString(path);
  }
  return paths;
}

}  // namespace

void RaidFormTest::raid5FromThreeImagesReadsTheDisk() {
  const test::TestDisk& disk = test::TestDiskOf(test::TestFs::Fat16);
  // Without the disk image there is nothing to stripe, so the test is skipped rather than failed.
  if (!disk.error.empty()) QSKIP(disk.error.c_str());
  const std::vector<uint8_t> bytes = test::ReadFileBytes(disk.image);
  RaidMatrix raid5;
  QVERIFY(BuildMatrix(raid5, 3, Raid5, LeftSynchronous, 16));
  test::TempDir dir;
  const QStringList paths = StripeMembers(bytes, raid5, 64 * 1024, dir);
  QCOMPARE(paths.size(), 3);

  // Starting from an empty device list makes the later row count exact: three images plus the
  // array are four.
  CMainFrame frame{DeviceList{}};
  CDeviceTreeCtrl* tree = frame.DeviceTree();
  CRaidFormDlg* form = frame.RaidForm();
  frame.OpenImageFiles(paths);
  // "增加到RAID" on each member's row, in order.
  for (const QString& path : paths) {
    TreeItem row = TopRow(*tree, path);
    QVERIFY(row);
    // The command takes no row and works on the selection, so the row is selected first. The order
    // of adding decides which matrix column a member fills.
    tree->SelectItem(row);
    tree->RunDeviceCommand(kCmdDevAddToRaid);
  }
  QCOMPARE(form->MemberCount(), 3);
  QCOMPARE(form->MemberList()->topLevelItem(2)->text(1), paths[2]);
  QCOMPARE(form->MemberList()->topLevelItem(0)->text(4),
           QString::number(test::ReadFileBytes(paths[0].toStdString()).size()));

  // Just the type is chosen here. Rotation and block size stay at the form's starting values,
  // which must equal the left-synchronous 64 KB layout the members were striped with, or the
  // partition below would not be found.
  form->TypeCombo()->setCurrentIndex(Raid5);
  QCOMPARE(MatrixRows(*form->MatrixView()), QStringList({"0 1 P", "3 P 2", "P 4 5"}));
  QCOMPARE(form->MatrixView()->item(0, 2)->background().color(), kParityCellColor);

  // Before "创建RAID" the form says what comes first; submitting says so
  // too and builds nothing.
  QVERIFY(!form->StepsHint()->isHidden() && form->StepsHint()->text().contains("创建RAID"));
  QTest::mouseClick(form->SubmitButton(), Qt::LeftButton);
  QTRY_VERIFY(LogHas(*frame.LogPane(), "请先创建RAID"));

  QVERIFY(frame.Command(kCmdCreateRaid)->isEnabled());
  // Kept as a pointer, so the check after creation compares the row itself and not a new row with
  // the same text.
  TreeItem firstMember = TopRow(*tree, paths[0]);
  frame.Command(kCmdCreateRaid)->trigger();
  QVERIFY(TopRow(*tree, "Virtual Raid 1"));
  // The array's row comes last; the members' rows stay the same rows.
  QCOMPARE(tree->GetChildCount(nullptr), 4);
  QCOMPARE(tree->GetItemText(tree->Model()->Root()->children.back().get(), 0), QString("Virtual Raid 1"));
  QCOMPARE(TopRow(*tree, paths[0]), firstMember);
  // The array's own row offers no "增加到RAID".
  tree->SelectItem(TopRow(*tree, "Virtual Raid 1"));
  QMenu* menu = tree->MakeDeviceMenu(TopRow(*tree, "Virtual Raid 1"));
  // Passes when the action is disabled and also when the menu doesn't contain it.
  for (QAction* action : menu->actions())
    if (action->data().toInt() == kCmdDevAddToRaid) QVERIFY(!action->isEnabled());
  delete menu;

  QTest::mouseClick(form->SubmitButton(), Qt::LeftButton);
  QVERIFY(form->SubmitButton()->isEnabled());
  TreeItem raidRow = TopRow(*tree, "Virtual Raid 1");
  QVERIFY(raidRow);
  TreeItem partitionRow = tree->GetChildItem(raidRow);
  QVERIFY2(partitionRow, "the array lists the disk's partition");
  QCOMPARE(tree->GetItemText(partitionRow, 2), QString("FAT16"));

  // A file of the partition reads back as written, through the array.
  DeviceInfo* device = tree->DeviceOfRow(raidRow);
  PartitionInfo* partition = tree->PartitionOfRow(partitionRow);
  QVERIFY(device && partition);
  // The partition must start at the same offset as on the source disk, which shows that the
  // array's byte 0 is the disk's byte 0.
  QCOMPARE(partition->startOffset, disk.partitionStart);
  test::RecordingSink log;
  MountedVolume volume;
  // The context has to be filled before MountVolume. The device and partition are the tree's own
  // records, so this mounts what the form built and not a copy made by the test.
  volume.context.device = device;
  volume.context.partition = partition;
  volume.context.logWindow = &log;
  volume.context.progressWindow = &log;
  QCOMPARE(MountVolume(volume), MountStatus::Done);
  const std::vector<NodeAtPath> found = FindPath(volume, "Root/docs/readme.txt");
  QCOMPARE(found.size(), size_t{1});
  std::vector<uint8_t> content;
  QVERIFY(ReadFileData(volume, found[0].node, &content));
  // Checked separately because two empty buffers would also compare equal.
  QVERIFY(!content.empty());
  QVERIFY(content == disk.Source("readme.txt"));
  UnmountVolume(volume);
}

void RaidFormTest::matrixCellsEditByClickAndKey() {
  // The editor's key rule, one key at a time.
  struct Case {
    const char* before;
    char key;
    const char* after;
  };
  // Digits collect up to two, and a third starts over: "73" then 5 gives "5". Capital P or Q
  // replaces what is there, a digit replaces a letter, and other keys, lower-case p included,
  // change nothing.
  const Case cases[] = {{"", '7', "7"},   {"7", '3', "73"}, {"73", '5', "5"}, {"73", 'P', "P"},
                        {"5", 'Q', "Q"},  {"P", 'Q', "Q"},  {"P", '4', "4"},  {"4", 'x', "4"},
                        {"4", 'p', "4"},  {"", 'P', "P"}};
  for (const Case& c : cases)
    QCOMPARE(RaidCellTextAfterKey(c.before, QChar(c.key)), QString(c.after));

  CRaidFormDlg form;
  form.resize(400, 600);
  // The view must be shown and laid out, because the clicks below use the cell's on-screen
  // rectangle.
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  for (int i = 0; i < 4; ++i) form.AddMember(RaidMemberRow{"d", "/x" + std::to_string(i), "", "0", "100", false});
  // Set before the type is chosen, so the cycle is in place when that matrix is built; four
  // members then give 64 rows.
  form.HpCycleEdit()->setText("16");
  form.TypeCombo()->setCurrentIndex(RaidHpDoubleCycle);
  QCOMPARE(form.MatrixView()->rowCount(), 64);
  form.TypeCombo()->setCurrentIndex(Raid0);
  QCOMPARE(MatrixRows(*form.MatrixView()).front(), QString("0 1 2 3"));

  CRaidMatrixView* view = form.MatrixView();
  const QRect cell = view->visualRect(view->model()->index(0, 1));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  QVERIFY(view->item(0, 1)->isSelected());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());  // a second click edits
  QLineEdit* editor = nullptr;
  // The editor exists only while a cell is being edited, so the test waits for it to appear as a
  // child of the view.
  QTRY_VERIFY((editor = view->findChild<QLineEdit*>()) != nullptr);
  // From an empty text the keys give 1, 12, 12, 3 and P by the rule above. Whatever the editor
  // starts with, the last key leaves P alone.
  QTest::keyClicks(editor, "12x3P");
  QCOMPARE(editor->text(), QString("P"));
  QTest::keyClick(editor, Qt::Key_Return);
  QTRY_COMPARE(view->item(0, 1)->text(), QString("P"));
  QCOMPARE(view->item(0, 1)->background().color(), kParityCellColor);
  // The edit must also reach the form's own data, not just the cell on screen.
  QCOMPARE(form.Form().matrix.rows[0][1], std::string("P"));
}

void RaidFormTest::layoutSavedLoadsIntoAFreshForm() {
  test::TempDir dir;
  CRaidFormDlg form;
  for (int i = 0; i < 4; ++i) form.AddMember(RaidMemberRow{"d", "/x" + std::to_string(i), "", "0", "100", false});
  form.RotationCombo()->setCurrentIndex(RightAsynchronous);
  form.TypeCombo()->setCurrentIndex(Raid6);
  form.BlockSizeCombo()->setCurrentIndex(3);
  form.OffsetEdit()->setText("4096");
  // Edited after the combos, since choosing a type builds the matrix anew and would overwrite the
  // cell.
  form.MatrixView()->item(1, 0)->setText("9");  // an operator's edit is kept too
  const QString path = QString::fromStdString(dir.File("layout.tsd"));
  // Stands in for the file dialog. A badly formed proposal is answered with an empty path, so no
  // file appears and the exists check below fails.
  form.SetFileChooser([&](bool save, const QString& proposed) {
    if (save) {
      // Proposed as the local time, "yyyy-MM-dd-HH-mm-ss".
      if (!QRegularExpression("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d").match(proposed).hasMatch()) return QString();
    }
    return path;
  });
  form.SaveLayout();
  QVERIFY(QFile::exists(path));

  CRaidFormDlg fresh;
  // One member against a four-column layout: the loaded matrix must take its width from the file
  // and not from the member list.
  fresh.AddMember(RaidMemberRow{"only", "/y", "", "0", "5", false});
  fresh.SetFileChooser([&](bool, const QString&) { return path; });
  fresh.LoadLayout();
  QCOMPARE(MatrixRows(*fresh.MatrixView()), MatrixRows(*form.MatrixView()));
  QCOMPARE(fresh.MatrixView()->columnCount(), 4);
  QCOMPARE(fresh.TypeCombo()->currentIndex(), int(Raid6));
  QCOMPARE(fresh.RotationCombo()->currentIndex(), int(RightAsynchronous));
  QCOMPARE(fresh.BlockSizeCombo()->currentText(), QString("4 KB"));
  QCOMPARE(fresh.OffsetEdit()->text(), QString("4096"));
  QCOMPARE(fresh.HpCycleEdit()->text(), QString("16"));
  QCOMPARE(fresh.MemberCount(), 1);  // the member list is not part of the file
  QCOMPARE(fresh.MatrixView()->item(0, 0)->text(), QString("P"));
  // The colour is checked as well as the text, because loading has to mark parity cells just as
  // building does.
  QCOMPARE(fresh.MatrixView()->item(0, 0)->background().color(), kParityCellColor);

  // A file that is no layout is refused with a line; the form stays.
  const QString bad = QString::fromStdString(dir.File("bad.tsd"));
  QVERIFY(test::WriteFileBytes(bad.toStdString(), {'x', 0, ';', 0}));
  test::RecordingSink log;
  fresh.SetLog(&log);
  QVERIFY(!fresh.LoadLayoutFrom(bad));
  QVERIFY(!log.Lines(3).empty());
  // Still four columns, so the refused file did not clear or half-replace the layout loaded before
  // it.
  QCOMPARE(fresh.MatrixView()->columnCount(), 4);
}

void RaidFormTest::submitWithoutDeviceAndDeletedDevice() {
  CMainFrame frame{DeviceList{}};
  CDeviceTreeCtrl* tree = frame.DeviceTree();
  DeviceInfo* raid = frame.CreateRaidDevice();
  QVERIFY(raid);
  // The form keeps a pointer to the frame's record, which is why deleting the device has to reset
  // it.
  QCOMPARE(frame.RaidForm()->HeldDevice(), raid);
  QVERIFY(frame.RaidForm()->StepsHint()->isHidden());
  // Deleting the array's row drops it from the form too: a later submit
  // must not build a record that is gone.
  TreeItem row = TopRow(*tree, "Virtual Raid 1");
  tree->SelectItem(row);
  tree->RunDeviceCommand(kCmdDevDeleteDevice);
  QVERIFY(!TopRow(*tree, "Virtual Raid 1"));
  QVERIFY(frame.Devices().empty());
  // The cast gives both sides of QCOMPARE the same pointer type.
  QCOMPARE(frame.RaidForm()->HeldDevice(), static_cast<DeviceInfo*>(nullptr));
  QVERIFY(!frame.RaidForm()->StepsHint()->isHidden());
  QTest::mouseClick(frame.RaidForm()->SubmitButton(), Qt::LeftButton);
  QTRY_VERIFY(LogHas(*frame.LogPane(), "请先创建RAID"));
  // Three members marked missing are refused with the message.
  frame.CreateRaidDevice();
  // The number moves on after a deletion, so the new array isn't called "Virtual Raid 1" again.
  QVERIFY(TopRow(*tree, "Virtual Raid 2"));
  for (int i = 0; i < 4; ++i)
    frame.RaidForm()->AddMember(RaidMemberRow{"d", "/nonexistent" + std::to_string(i), "", "0", "100", i < 3});
  // i < 3 marks three of the four members missing, which is already enough for the refusal.
  QVERIFY(!frame.RaidForm()->Submit());
  QTRY_VERIFY(LogHas(*frame.LogPane(), "不支持缺少3块以上设备"));
}

void RaidFormTest::autoDetectFillsTheFormAndLeavesSubmit() {
  const test::TestDisk& disk = test::TestDiskOf(test::TestFs::Fat16);
  if (!disk.error.empty()) QSKIP(disk.error.c_str());
  RaidMatrix raid5;
  // Differs from the first test in member count, rotation and block size, so detection has to work
  // these out from the data.
  QVERIFY(BuildMatrix(raid5, 4, Raid5, LeftAsynchronous, 16));
  test::TempDir dir;
  const QStringList paths = StripeMembers(test::ReadFileBytes(disk.image), raid5, 16 * 1024, dir);
  QCOMPARE(paths.size(), 4);

  // The members added out of order, the last one marked missing; the form
  // shows some other layout before.
  CRaidFormDlg form;
  test::RecordingSink log;
  form.SetLog(&log);
  const int order[] = {2, 0, 3, 1};
  for (int m : order)
    form.AddMember(RaidMemberRow{"disk" + std::to_string(m), paths[m].toStdString(), "", "0",
                                 std::to_string(test::ReadFileBytes(paths[m].toStdString()).size()), m == 3});
  // Sets a wrong type on purpose, so a detection that does nothing can't pass.
  form.TypeCombo()->setCurrentIndex(Raid6);
  QTest::mouseClick(form.DetectButton(), Qt::LeftButton);

  QCOMPARE(form.TypeCombo()->currentIndex(), int{Raid5});
  QCOMPARE(form.RotationCombo()->currentIndex(), int{LeftAsynchronous});
  QCOMPARE(form.BlockSizeCombo()->currentText(), QString("16 KB"));
  QCOMPARE(form.OffsetEdit()->text(), QString("0"));
  QCOMPARE(MatrixRows(*form.MatrixView()), QStringList({"0 1 2 P", "3 4 P 5", "6 P 7 8", "P 9 10 11"}));
  QStringList rows;
  for (int i = 0; i < form.MemberCount(); ++i) {
    const QTreeWidgetItem* row = form.MemberList()->topLevelItem(i);
    // The check box in column 0 is the missing mark. Detection must sort the members into column
    // order, from 2, 0, 3, 1 to 0, 1, 2, 3, and the mark has to travel with disk3.
    rows << row->text(0) + (row->checkState(0) == Qt::Checked ? " missing" : "");
  }
  QCOMPARE(rows, QStringList({"disk0", "disk1", "disk2", "disk3 missing"}));
  // Checks the prefix alone, since the figure after it depends on the data; the full text is
  // printed on failure.
  QVERIFY2(form.ConfidenceLabel()->text().startsWith("置信度 "), qPrintable(form.ConfidenceLabel()->text()));
  QVERIFY(log.Logged("found RAID5"));
  // Nothing was built: "提交" is the user's.
  QVERIFY(form.HeldDevice() == nullptr);
  QVERIFY(!log.Logged("请先创建RAID"));

  // Members that are no array: the form stays as it was and says so.
  CRaidFormDlg other;
  other.SetLog(&log);
  // Three identical copies XOR to the data itself and not to zero, so wherever the disk holds
  // non-zero bytes no parity relation fits.
  for (int i = 0; i < 3; ++i) other.AddMember(RaidMemberRow{"same", disk.image, "", "0", "0", false});
  other.TypeCombo()->setCurrentIndex(Raid4);
  QTest::mouseClick(other.DetectButton(), Qt::LeftButton);
  QCOMPARE(other.ConfidenceLabel()->text(), QString("未找到布局"));
  // The type picked before detection must survive a search that finds nothing.
  QCOMPARE(other.TypeCombo()->currentIndex(), int{Raid4});
  QVERIFY(log.Logged("no layout found"));
}

QTEST_MAIN(RaidFormTest)
#include "raid_form_test.moc"

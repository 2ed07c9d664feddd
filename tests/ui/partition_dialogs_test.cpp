// The dialogs of a partition tab: the filter settings (controls and the
// engine settings they give), the save dialog and the expand-detail dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QLabel>
#include <QtTest>

#include "ui/dialogs/expand_detail_dlg.h"
#include "ui/filter/setting_dlg.h"
#include "ui/save/file_save_dlg.h"

using namespace tessaly;
using namespace tessaly::ui;

// Checks three dialogs through their child widgets and slots, without showing a window. Filter
// values are tested in two stages: a table feeds FilterDialogValues straight into
// MakeFilterSettings, and a second test works the controls, catches the values in the Applied
// signal and converts those. The save and expand-detail dialogs are checked by the option bits
// their radio buttons give. Each test builds its own dialog, so no state passes between them. The
// metatype must be declared before the tests use it, because the values travel as a table column
// and inside a QVariant taken from the signal.
Q_DECLARE_METATYPE(tessaly::ui::FilterDialogValues)

class PartitionDialogsTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test runs a slot ending in _data first and then calls the slot of the same name once per
  // row; it does not count as a test itself.
  void filterSettingsFromValues_data();
  void filterSettingsFromValues();
  void filterDialogControls();
  void saveDialog();
  void expandDetailDialog();
};

namespace {
// 2024-03-05 as a FAT packed date, and the FILETIME of its first tick in
// UTC+8, the zone NTFS times are shown in.
constexpr uint64_t kPackedDay = (44u << 9) | (3u << 5) | 5u;
// Counts 100 ns ticks since 1601 in UTC. Midnight in UTC+8 is 16:00 UTC the day before, so the
// value lies eight hours below UTC midnight of 2024-03-05.
constexpr uint64_t kNtfsDayStart = 133540416000000000ULL;
constexpr uint64_t kTicksPerDay = 864000000000ULL;

// A partition of that file system, as the filter settings are made for one.
PartitionInfo PartitionOf(const std::string& fsName) {
  // Just the name is set; it decides whether a picked day becomes a packed FAT date or a FILETIME
  // range.
  PartitionInfo partition;
  partition.fsName = fsName;
  return partition;
}
}  // namespace

void PartitionDialogsTest::filterSettingsFromValues_data() {
  // Every row must stream its values in this column order and with these types, which is why the
  // 64-bit limits are wrapped in quint64 and the bytes stay plain int.
  QTest::addColumn<FilterDialogValues>("values");
  QTest::addColumn<QString>("fs");
  QTest::addColumn<int>("previousByte");
  QTest::addColumn<int>("byte");
  QTest::addColumn<quint64>("sizeMin");
  QTest::addColumn<quint64>("sizeMax");
  QTest::addColumn<quint64>("dateMin");
  QTest::addColumn<quint64>("dateMax");
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("pattern");

  const FilterDialogValues defaults;
  // Ticking all three boxes sets bits 3 to 5: 0xC7 | 0x38 = 0xFF. Size and date are off, so their
  // limits span the whole 64-bit range and exclude nothing.
  QTest::newRow("defaults") << defaults << "FAT32" << 0xC7 << 0xFF << quint64(0) << quint64(UINT64_MAX) << quint64(0)
                            << quint64(UINT64_MAX) << 0 << "";
  FilterDialogValues onlyDeleted;
  // Normal files are bit 4: 0xFB without 0x10 is 0xEB. Bit 2 is clear in the previous byte to show
  // that it is not set on the way.
  onlyDeleted.showNormal = false;
  // Bits 0 to 2 (save options, chain reading) stay as they were.
  QTest::newRow("no normal files") << onlyDeleted << "FAT16" << 0xFB << 0xEB << quint64(0) << quint64(UINT64_MAX)
                                   << quint64(0) << quint64(UINT64_MAX) << 0 << "";
  FilterDialogValues none = onlyDeleted;
  // With all three boxes clear, bits 3 to 5 go and the rest stays: 0xFF without 0x38 is 0xC7.
  none.showDeleted = none.emptyFolders = false;
  QTest::newRow("nothing ticked") << none << "NTFS" << 0xFF << 0xC7 << quint64(0) << quint64(UINT64_MAX) << quint64(0)
                                  << quint64(UINT64_MAX) << 0 << "";
  FilterDialogValues kb;
  kb.sizeOn = true;
  kb.sizeMin = kb.sizeMax = "1";
  // The unit is an index, and each step shifts by 10 more bits: 1 gives 1 << 10 = 1024. Both
  // limits are inclusive, so equal ones describe a single size.
  kb.sizeMinUnit = kb.sizeMaxUnit = 1;
  QTest::newRow("1 KB to 1 KB") << kb << "FAT32" << 0xFF << 0xFF << quint64(1024) << quint64(1024) << quint64(0)
                                << quint64(UINT64_MAX) << 0 << "";
  FilterDialogValues tb;
  tb.sizeOn = true;
  tb.sizeMin = "";  // an empty edit is 0
  // This is 2^32 + 1, whose low 32 bits are 1, so the expected limit is 1 << 40.
  tb.sizeMax = "4294967297";
  tb.sizeMaxUnit = 4;  // TB shifts the number's low 32 bits
  QTest::newRow("TB") << tb << "EXFAT" << 0xFF << 0xFF << quint64(0) << (quint64(1) << 40) << quint64(0)
                      << quint64(UINT64_MAX) << 0 << "";
  FilterDialogValues sizeOff = kb;
  // The texts and units stay filled in; the unticked box alone must restore the full range.
  sizeOff.sizeOn = false;
  QTest::newRow("size unticked") << sizeOff << "FAT32" << 0xFF << 0xFF << quint64(0) << quint64(UINT64_MAX)
                                 << quint64(0) << quint64(UINT64_MAX) << 0 << "";
  FilterDialogValues day;
  day.dateOn = true;
  // One day as both ends must cover that whole day. FAT dates have no time part, so both limits
  // are the same number; on NTFS the upper limit is the day's last tick, one below the next
  // midnight.
  day.dateFrom = day.dateTo = "2024-03-05";
  QTest::newRow("one day FAT") << day << "FAT32" << 0xFF << 0xFF << quint64(0) << quint64(UINT64_MAX)
                               << quint64(kPackedDay) << quint64(kPackedDay) << 0 << "";
  QTest::newRow("one day NTFS") << day << "NTFS" << 0xFF << 0xFF << quint64(0) << quint64(UINT64_MAX)
                                << quint64(kNtfsDayStart) << quint64(kNtfsDayStart + kTicksPerDay - 1) << 0 << "";
  FilterDialogValues dateOff = day;
  dateOff.dateOn = false;
  QTest::newRow("date unticked") << dateOff << "NTFS" << 0xFF << 0xFF << quint64(0) << quint64(UINT64_MAX)
                                 << quint64(0) << quint64(UINT64_MAX) << 0 << "";
  FilterDialogValues extension;
  extension.nameMode = 1;
  extension.pattern = "JPG";
  QTest::newRow("extension") << extension << "FAT32" << 0xFF << 0xFF << quint64(0) << quint64(UINT64_MAX)
                             << quint64(0) << quint64(UINT64_MAX) << 1 << "JPG";
  FilterDialogValues contains = extension;
  contains.nameMode = 3;
  contains.pattern = "Rep";
  QTest::newRow("part of name") << contains << "NTFS" << 0xFF << 0xFF << quint64(0) << quint64(UINT64_MAX)
                                << quint64(0) << quint64(UINT64_MAX) << 3 << "Rep";
  FilterDialogValues all = extension;
  all.nameMode = 0;  // every name passes; a leftover pattern is dropped
  QTest::newRow("all names") << all << "FAT32" << 0xFF << 0xFF << quint64(0) << quint64(UINT64_MAX) << quint64(0)
                             << quint64(UINT64_MAX) << 0 << "";
}

void PartitionDialogsTest::filterSettingsFromValues() {
  QFETCH(FilterDialogValues, values);
  QFETCH(QString, fs);
  QFETCH(int, previousByte);
  FilterSettings previous;
  previous.settingsByte = static_cast<uint8_t>(previousByte);
  // Any non-zero start shows that the new generation is counted on from the previous settings: 4
  // becomes 5 in each row.
  previous.generation = 4;
  const FilterSettings s = MakeFilterSettings(values, PartitionOf(fs.toStdString()), previous);
  // QTEST compares with the named column of the current row and needs exactly its type, hence the
  // casts.
  QTEST(int(s.settingsByte), "byte");
  QTEST(quint64(s.sizeMin), "sizeMin");
  QTEST(quint64(s.sizeMax), "sizeMax");
  QTEST(quint64(s.dateMin), "dateMin");
  QTEST(quint64(s.dateMax), "dateMax");
  QTEST(int(s.nameMode), "mode");
  QTEST(QString::fromStdU16String(s.pattern), "pattern");
  QCOMPARE(s.generation, 5);
}

void PartitionDialogsTest::filterDialogControls() {
  CSettingDlg dialog;
  // Initial state: first search mode, pattern disabled, the three boxes ticked,
  // size and date off with their fields disabled, the pickers on today.
  QCOMPARE(dialog.SearchMode()->count(), 4);
  QCOMPARE(dialog.SearchMode()->itemText(3), QString("模糊文件名"));
  QVERIFY(!dialog.PatternEdit()->isEnabled());
  QVERIFY(dialog.DeletedBox()->isChecked() && dialog.EmptyFoldersBox()->isChecked() && dialog.NormalBox()->isChecked());
  QVERIFY(!dialog.SizeMinEdit()->isEnabled() && !dialog.SizeMaxUnit()->isEnabled());
  // Item positions are the unit indexes MakeFilterSettings shifts by, so reordering the list would
  // change the sizes: TB must stay at 4.
  QCOMPARE(dialog.SizeMinUnit()->itemText(4), QString("TB"));
  QVERIFY(!dialog.DateFrom()->isEnabled());
  QCOMPARE(dialog.DateTo()->date(), QDate::currentDate());

  // A new search mode clears the pattern and enables it; the first mode disables it.
  dialog.SearchMode()->setCurrentIndex(1);
  QVERIFY(dialog.PatternEdit()->isEnabled());
  dialog.PatternEdit()->setText("jpg");
  dialog.SearchMode()->setCurrentIndex(2);
  QVERIFY(dialog.PatternEdit()->text().isEmpty());
  // Set after the mode change, which would otherwise wipe it.
  dialog.PatternEdit()->setText("a.jpg");
  // Only digits go into the size edits.
  dialog.SizeBox()->setChecked(true);
  QVERIFY(dialog.SizeMinEdit()->isEnabled());
  // Typed as key presses because setText would bypass an input validator. The box has to be ticked
  // first, since a disabled edit takes no keys.
  QTest::keyClicks(dialog.SizeMinEdit(), "1x2");
  QCOMPARE(dialog.SizeMinEdit()->text(), QString("12"));
  dialog.SizeMinUnit()->setCurrentIndex(2);
  dialog.DateBox()->setChecked(true);
  QVERIFY(dialog.DateFrom()->isEnabled());
  dialog.DateFrom()->setDate(QDate(2024, 3, 5));
  dialog.NormalBox()->setChecked(false);

  // A spy records just what is emitted after it is made, so it comes before the click. If the
  // count check fails the test returns, and first() is never called on an empty list.
  QSignalSpy spy(&dialog, &CSettingDlg::Applied);
  dialog.OkButton()->click();
  QCOMPARE(spy.count(), 1);
  const auto values = spy.first().at(0).value<FilterDialogValues>();
  QVERIFY(!values.showNormal && values.showDeleted && values.emptyFolders);
  QVERIFY(values.sizeOn && values.dateOn);
  QCOMPARE(values.sizeMin, QString("12"));
  QCOMPARE(values.sizeMinUnit, 2);
  QCOMPARE(values.dateFrom, QString("2024-03-05"));
  // The search mode's item index is handed over unchanged as nameMode.
  QCOMPARE(values.nameMode, 2);
  QCOMPARE(values.pattern, QString("a.jpg"));
  const FilterSettings s = MakeFilterSettings(values, PartitionOf("FAT32"), FilterSettings{});
  // Unit index 2 is MB, so 12 becomes 12 << 20 = 12582912.
  QCOMPARE(s.sizeMin, uint64_t{12} << 20);
  QCOMPARE(s.dateMin, uint64_t{kPackedDay});
}

void PartitionDialogsTest::saveDialog() {
  CFileSaveDlg dialog;
  // Same names renamed, damaged names (every deleted FAT name) repaired.
  QVERIFY(dialog.RenameButton()->isChecked());
  QVERIFY(dialog.RepairButton()->isChecked());
  QVERIFY(dialog.PathEdit()->isReadOnly());
  QCOMPARE(dialog.OptionBits(), uint8_t{0x00});
  QString answer = "/tmp/target/";
  // Stands in for the folder picker. It captures answer by reference, so assigning a new text
  // changes what the next Browse() gets.
  dialog.SetFolderBrowser([&] { return answer; });
  dialog.Browse();
  QCOMPARE(dialog.TargetFolder(), QString("/tmp/target"));  // without the trailing separator
  answer = "/";
  dialog.Browse();
  QCOMPARE(dialog.TargetFolder(), QString("/"));  // the root keeps its only separator
  // Cancelling the browser empties the path; "确定" then keeps the dialog open.
  answer.clear();
  dialog.Browse();
  QVERIFY(dialog.TargetFolder().isEmpty());
  // Starts from a known result, so a wrongly accepted dialog would show up as Accepted.
  dialog.setResult(QDialog::Rejected);
  dialog.OnOk();
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
  // ... and says why instead of doing nothing.
  QVERIFY(!dialog.HintLabel()->isHidden());
  QVERIFY(dialog.HintLabel()->text().contains("选择"));
  answer = "/tmp";
  dialog.Browse();
  // isHidden() rather than isVisible(), which would be false in both states because the dialog
  // itself is never shown.
  QVERIFY(dialog.HintLabel()->isHidden());
  dialog.SkipDamagedButton()->setChecked(true);
  // Bit 1 stands for skipping damaged names and bit 0 for skipping same names; renaming and
  // repairing are the zero values.
  QCOMPARE(dialog.OptionBits(), uint8_t{0x02});
  dialog.SkipSameButton()->setChecked(true);
  // Choosing repair also releases the skip button of its pair, so bit 1 drops out and bit 0
  // remains.
  dialog.RepairButton()->setChecked(true);
  QCOMPARE(dialog.OptionBits(), uint8_t{0x01});
  // 0xFE keeps its upper six bits as 0xFC, and the dialog's 0x01 is put in below them, giving
  // 0xFD.
  QCOMPARE(dialog.ApplyTo(0xFE), uint8_t{0xFD});  // only bits 0 and 1 change
  dialog.OnOk();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void PartitionDialogsTest::expandDetailDialog() {
  CExpandDetailDlg dialog;
  QCOMPARE(dialog.windowTitle(), QString("展开细节"));
  QVERIFY(dialog.NoLoopButton()->isChecked());
  QCOMPARE(dialog.FatLoopOption(), uint8_t{0});
  // The window asks for no close button in its title bar.
  QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
  dialog.LoopButton()->setChecked(true);
  QCOMPARE(dialog.FatLoopOption(), uint8_t{1});
}

// Supplies main() with the QApplication that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(PartitionDialogsTest)
#include "partition_dialogs_test.moc"

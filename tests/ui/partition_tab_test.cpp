// A partition tab over a FAT16 volume made by sfdisk, mkfs.fat and mtools:
// analysis and its log lines, the directory tree ("Root", "Extra Found
// Files", a deleted folder in red), the file list it drives, re-filtering,
// statistics, saving checked and selected entries, and fetching a file for
// the viewers.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QAbstractButton>
#include <QHeaderView>
#include <QTabBar>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/device/enumerate.h"
#include "engine/text/size_text.h"
#include "ui/controls/tree_images.h"
#include "ui/device/device_tree_ctrl.h"
#include "ui/filelist/right_list_ctrl.h"
#include "ui/filter/setting_dlg.h"
#include "ui/frame/child_frame.h"
#include "ui/frame/main_frame.h"
#include "ui/commands/command_ids.h"
#include "ui/log/output_wnd.h"
#include "ui/partition/directory_tree_ctrl.h"
#include "ui/partition/mounted_partition.h"
#include "ui/partition/partition_actions.h"
#include "ui/save/file_save_dlg.h"
#include "ui/save/save_report_dlg.h"
#include "ui/save/save_summary.h"
#include <QLabel>
#include <QRadioButton>

using namespace tessaly;
using namespace tessaly::ui;

namespace {

// How long a test waits for a worker and what it brings about: generous,
// since a loaded machine may leave a thread unscheduled for seconds.
constexpr int kWaitMs = 120000;

bool Shell(const QString& script) {
  QProcess process;
  process.start("sh", {"-c", script});
  return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

QByteArray Pattern(int size, int seed) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  return bytes;
}

// Every file below `folder`, as paths relative to it.
QStringList FilesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
  files.sort();
  return files;
}

QStringList ChildTexts(CTessalyCtrlCtrl& tree, TreeItem row) {
  QStringList texts;
  for (TreeItem child = tree.GetChildItem(row); child; child = tree.GetNextSiblingItem(child))
    texts << tree.GetItemText(child, 0);
  return texts;
}

TreeItem ChildNamed(CTessalyCtrlCtrl& tree, TreeItem row, const QString& name) {
  for (TreeItem child = tree.GetChildItem(row); child; child = tree.GetNextSiblingItem(child))
    if (tree.GetItemText(child, 0) == name) return child;
  return nullptr;
}

int ListRowNamed(FileListModel* model, const QString& name) {
  for (int row = 0; row < model->rowCount(); ++row)
    if (model->NameAt(row) == name) return row;
  return -1;
}

}  // namespace

class PartitionTabTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void analysisFillsTreeAndList();
  void refilterKeepsMatchingEntriesAndTheirFolders();
  void statisticsTexts();
  void saveCheckedListRowsByteIdentical();
  void saveSelectedRootSavesFirstChild();
  void saveEndsWithCountsAndDeletedNamesRepaired();
  void treeAndListShareOneSetOfChecks();
  void saveWithDeviceGoneWritesNothing();
  void fileDataReachesTheViewer();
  void busyAndCancelledDialogs();
  void mainFrameWiring();
  void ntfsRecordTree();

 private:
  void Analyse();
  QString LogText(int row) const { return log_->List()->item(row, 2)->text(); }
  QStringList LogTexts() const {
    QStringList texts;
    for (int row = 0; row < log_->LineCount(); ++row) texts << LogText(row);
    return texts;
  }

  QTemporaryDir dir_;
  QString image_;
  QByteArray small_ = Pattern(5000, 1);
  QByteArray big_ = Pattern(300000, 7);
  DeviceList devices_;
  DeviceInfo* device_ = nullptr;
  PartitionInfo* partition_ = nullptr;
  std::unique_ptr<COutputWnd> log_;
  std::unique_ptr<CChildFrame> frame_;
  CDirectoryTreeCtrl* tree_ = nullptr;
  CPartitionActions* actions_ = nullptr;
  CTessalyRightListCtrl* list_ = nullptr;
  QStringList boxes_;
};

void PartitionTabTest::initTestCase() {
  for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "mdeltree"})
    if (QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin", "/usr/bin"}).isEmpty())
      QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
  image_ = dir_.filePath("fat16.img");
  {
    QFile a(dir_.filePath("a.txt")), b(dir_.filePath("big.bin"));
    QVERIFY(a.open(QIODevice::WriteOnly) && a.write(small_) == small_.size());
    QVERIFY(b.open(QIODevice::WriteOnly) && b.write(big_) == big_.size());
  }
  // One MBR partition at sector 2048 holding FAT16 with a live folder "docs",
  // two files and a deleted folder "old".
  const QString script = QString(
                             "cd '%1' && truncate -s 16M fat16.img && printf '2048,,6\\n' | sfdisk -q fat16.img && "
                             "mkfs.fat -F 16 -s 1 -n TESTFAT --offset 2048 fat16.img 15360 >/dev/null && "
                             "export MTOOLS_SKIP_CHECK=1 && P=fat16.img@@1048576 && "
                             "mmd -i $P ::docs ::old && mcopy -i $P a.txt ::docs/a.txt && mcopy -i $P big.bin ::big.bin && "
                             "mcopy -i $P a.txt ::old/x.txt && mdeltree -i $P ::old")
                             .arg(dir_.path());
  QVERIFY2(Shell(script), "making the FAT16 image failed");
}

void PartitionTabTest::init() {
  devices_.clear();
  QVERIFY(OpenImageFile(image_.toStdString(), devices_));
  device_ = &devices_.front();
  partition_ = nullptr;
  for (PartitionInfo& p : device_->partitions)
    if (p.fsName == "FAT16") partition_ = &p;
  QVERIFY(partition_ != nullptr);
  log_ = std::make_unique<COutputWnd>();
  log_->Clear();
  frame_ = std::make_unique<CChildFrame>(&devices_, QString::fromStdString(partition_->name), partition_);
  tree_ = frame_->DirectoryTree();
  actions_ = frame_->Actions();
  list_ = frame_->FileList();
  actions_->SetLogWindow(log_.get());
  actions_->SetPartition(device_, partition_);
  actions_->SetFatLoopAsker([] { return 0; });
  boxes_.clear();
  actions_->SetInfoBox([this](const QString& caption, const QString& text) { boxes_ << caption + "|" + text; });
  frame_->resize(900, 500);
}

void PartitionTabTest::cleanup() {
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  frame_.reset();
  log_.reset();
}

void PartitionTabTest::Analyse() {
  actions_->StartAnalysis();
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  QVERIFY(actions_->Mounted().mounted);
}

void PartitionTabTest::analysisFillsTreeAndList() {
  Analyse();
  const QString names = QString("%1: %2").arg(QString::fromStdString(device_->displayName),
                                              QString::fromStdString(partition_->name));
  const QStringList lines = LogTexts();
  QVERIFY2(lines.contains(QString("Analyse: %1,please wait...").arg(names)), qPrintable(lines.join("\n")));
  QVERIFY(lines.contains(QString("Mount: %1 files,please wait...").arg(names)));
  QCOMPARE(lines.last(), QString("%1 Analyse and Mount completed").arg(names));
  QCOMPARE(log_->List()->item(0, 0)->text(), QString("File System"));
  QCOMPARE(actions_->Runner().Context().fatLoopOption, uint8_t{0});
  // Mounting a partition from a table sets every bit of the settings byte.
  QCOMPARE(actions_->Mounted().volume.filter.settingsByte, uint8_t{0xFF});

  TreeItem root = tree_->GetRootItem();
  QCOMPARE(tree_->GetItemText(root, 0), QString::fromStdString(partition_->name));
  QCOMPARE(ChildTexts(*tree_, root), (QStringList{"Root", "Extra Found Files"}));
  TreeItem rootFolder = tree_->GetChildItem(root);
  QCOMPARE(tree_->GetSelectedItem(), rootFolder);
  QCOMPARE(tree_->GetItemText(rootFolder, 2), QString("1"));  // its child folders are added
  // The folders of Root: "docs" live, the deleted "old" in red with its own image.
  TreeItem docs = ChildNamed(*tree_, rootFolder, "DOCS");
  if (docs == nullptr) docs = ChildNamed(*tree_, rootFolder, "docs");
  QVERIFY2(docs != nullptr, qPrintable(ChildTexts(*tree_, rootFolder).join(",")));
  QVERIFY(!tree_->GetItemTextColor(docs).isValid());
  QCOMPARE(tree_->GetItemImage(docs), kImageFolder);
  TreeItem deleted = nullptr;
  for (TreeItem child = tree_->GetChildItem(rootFolder); child; child = tree_->GetNextSiblingItem(child))
    if (tree_->GetItemTextColor(child) == QColor(204, 0, 0)) deleted = child;
  QVERIFY2(deleted != nullptr, qPrintable(ChildTexts(*tree_, rootFolder).join(",")));
  QCOMPARE(tree_->GetItemImage(deleted), kImageDeletedFolder);
  QVERIFY(tree_->GetItemText(docs, 2).isEmpty());  // not expanded until shown

  // The file list shows Root: folders first, the deleted folder red.
  FileListModel* model = list_->Model();
  QVERIFY(model->rowCount() >= 3);
  QVERIFY(model->IsFolderRow(0) && model->IsFolderRow(1));
  QVERIFY(!model->IsFolderRow(model->rowCount() - 1));
  const int big = ListRowNamed(model, "big.bin");
  QVERIFY(big >= 0);
  QCOMPARE(model->index(big, kColSize).data().toString(), QString::number(big_.size()));
  QCOMPARE(model->index(big, kColIsFile).data().toString(), QString("1"));
  QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
              .match(model->index(big, kColModified).data().toString())
              .hasMatch());
  QVERIFY(model->index(big, kColAccessed).data().toString().isEmpty());
  bool redFolder = false;
  for (int row = 0; row < model->rowCount(); ++row)
    redFolder |= model->KindAt(row) == DeletedDirectory &&
                 model->index(row, 0).data(Qt::ForegroundRole).value<QColor>() == QColor(204, 0, 0);
  QVERIFY(redFolder);

  // Selecting "docs" shows its file and adds its child folders.
  tree_->SelectItem(docs);
  QCOMPARE(tree_->GetItemText(docs, 2), QString("1"));
  QCOMPARE(model->rowCount(), 1);
  QCOMPARE(model->NameAt(0), QString("a.txt"));

  // "重新载入" analyses again, the generation back at 0.
  actions_->Mounted().volume.filter.generation = 5;
  const int before = log_->LineCount();
  actions_->RunPartitionCommand(kCmdReload);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  QCOMPARE(actions_->Mounted().volume.filter.generation, 0);
  QVERIFY(log_->LineCount() > before);
  QCOMPARE(ChildTexts(*tree_, tree_->GetRootItem()), (QStringList{"Root", "Extra Found Files"}));
}

void PartitionTabTest::refilterKeepsMatchingEntriesAndTheirFolders() {
  Analyse();
  FilterDialogValues values;
  values.nameMode = NameExtension;
  values.pattern = "TXT";
  values.showNormal = true;
  values.showDeleted = false;
  actions_->ApplyFilter(values);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  QCOMPARE(actions_->Mounted().volume.filter.generation, 1);
  const QString names = QString("%1: %2").arg(QString::fromStdString(device_->displayName),
                                              QString::fromStdString(partition_->name));
  QVERIFY(LogTexts().contains(QString("filter: %1 files,please wait...").arg(names)));
  QCOMPARE(LogTexts().last(), QString("filter: %1 files completed").arg(names));
  QCOMPARE(log_->List()->item(log_->LineCount() - 1, 0)->text(), QString("Select"));

  // Root holds only "docs" now (it leads to a.txt); big.bin and the deleted folder are gone.
  TreeItem rootFolder = tree_->GetChildItem(tree_->GetRootItem());
  QCOMPARE(ChildTexts(*tree_, rootFolder).size(), 1);
  QCOMPARE(list_->Model()->rowCount(), 1);
  QVERIFY(list_->Model()->IsFolderRow(0));
  tree_->SelectItem(tree_->GetChildItem(rootFolder));
  QCOMPARE(list_->Model()->rowCount(), 1);
  QCOMPARE(list_->Model()->NameAt(0), QString("a.txt"));
}

void PartitionTabTest::statisticsTexts() {
  Analyse();
  FileListModel* model = list_->Model();
  list_->SelectRow(ListRowNamed(model, "big.bin"));
  actions_->RunPartitionCommand(kCmdListInfoSelected);
  QCOMPARE(boxes_.last(), QString("统计结果|大小: %1  文件夹: 0  文件: 1")
                              .arg(QString::fromStdString(SizeText(big_.size()))));
  // The tree's "Root" row: every live and deleted file below it.
  actions_->RunPartitionCommand(kCmdTreeInfoSelected);
  QVERIFY2(boxes_.last().startsWith("统计结果|大小: ") && boxes_.last().contains("  文件夹: ") &&
               boxes_.last().contains("  文件: "),
           qPrintable(boxes_.last()));
}

void PartitionTabTest::saveCheckedListRowsByteIdentical() {
  Analyse();
  QTemporaryDir target;
  FileListModel* model = list_->Model();
  const int big = ListRowNamed(model, "big.bin");
  model->SetCheckAt(big, 1);
  uint8_t askedBits = 0xFF;
  actions_->SetSaveDialog([&](uint8_t* bits, QString* folder) {
    *bits = 0x01;  // "同名-跳过", "损坏名称-修复"
    *folder = target.path();
    askedBits = *bits;
    return true;
  });
  actions_->RunPartitionCommand(kCmdListSaveChecked);
  QVERIFY(actions_->Runner().SaveProgressDialog() != nullptr);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  QCOMPARE(askedBits, uint8_t{0x01});
  QCOMPARE(actions_->Mounted().volume.filter.settingsByte, uint8_t{0xFD});  // bits 0 and 1 from the dialog
  QCOMPARE(actions_->Mounted().saveMode, uint8_t{1});
  QFile saved(QDir(target.path()).filePath("big.bin"));
  QVERIFY(saved.open(QIODevice::ReadOnly));
  QCOMPARE(saved.readAll(), big_);
  // Saved rows are unchecked by calls the worker posts without waiting.
  QTRY_COMPARE_WITH_TIMEOUT(model->CheckAt(big), 0, kWaitMs);
  const QString part = QString::fromStdString(partition_->name);
  QVERIFY(LogTexts().contains(QString("Save file: %1,please wait...").arg(part)));
  QCOMPARE(LogTexts().at(LogTexts().size() - 2), QString("Save file: %1 completed").arg(part));
  QCOMPARE(LogTexts().last(), QString("保存结果: 已保存 1 个文件 (重命名 0), 跳过 0, 失败 0"));
  QTRY_VERIFY_WITH_TIMEOUT(actions_->Runner().SaveProgressDialog() == nullptr, kWaitMs);  // closed by the worker
  QCOMPARE(BytesSaved.load(), uint64_t(big_.size()));

  // Nothing checked: a warning, no dialog.
  bool asked = false;
  actions_->SetSaveDialog([&](uint8_t*, QString*) { return asked = true; });
  actions_->RunPartitionCommand(kCmdListSaveChecked);
  QVERIFY(!asked);
  QCOMPARE(log_->List()->item(log_->LineCount() - 1, 0)->text(), QString("warning"));
}

void PartitionTabTest::saveSelectedRootSavesFirstChild() {
  Analyse();
  QTemporaryDir target;
  actions_->SetSaveDialog([&](uint8_t* bits, QString* folder) {
    *bits = 0;
    *folder = target.path();
    return true;
  });
  tree_->SelectItem(tree_->GetRootItem());
  actions_->RunPartitionCommand(kCmdTreeSaveSelected);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  QCOMPARE(actions_->Mounted().saveMode, uint8_t{0});
  // The root row stands for "Root": its whole content is rebuilt under the target.
  QFile small(QDir(target.path()).filePath("Root/docs/a.txt"));
  if (!small.exists()) small.setFileName(QDir(target.path()).filePath("Root/DOCS/a.txt"));
  QVERIFY2(small.open(QIODevice::ReadOnly), qPrintable(LogTexts().join("\n")));
  QCOMPARE(small.readAll(), small_);
  QFile big(QDir(target.path()).filePath("Root/big.bin"));
  QVERIFY(big.open(QIODevice::ReadOnly));
  QCOMPARE(big.readAll(), big_);
}

void PartitionTabTest::saveEndsWithCountsAndDeletedNamesRepaired() {
  Analyse();
  // The dialog as it opens: same names renamed, damaged names repaired.
  const CFileSaveDlg dialog;
  QVERIFY(dialog.RenameButton()->isChecked() && dialog.RepairButton()->isChecked());
  QCOMPARE(dialog.OptionBits(), uint8_t{0});

  QList<SaveSummary> reports;
  actions_->SetSaveReport([&](const SaveSummary& summary) { reports << summary; });
  const auto saveRoot = [&](const QString& folder, uint8_t options) {
    actions_->SetSaveDialog([=](uint8_t* bits, QString* chosen) {
      *bits = options;
      *chosen = folder;
      return true;
    });
    tree_->SelectItem(tree_->GetRootItem());
    actions_->RunPartitionCommand(kCmdTreeSaveSelected);
    QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), kWaitMs);
  };

  // Default options: the deleted folder "old" ("?LD" on disk) and its file
  // are saved under repaired names, and the report counts every file.
  QTemporaryDir target;
  saveRoot(target.path(), dialog.OptionBits());
  const QStringList files = FilesBelow(target.path());
  QVERIFY2(files.filter("#").size() >= 1, qPrintable(files.join(",")));
  SaveSummary first = reports.takeFirst();
  QCOMPARE(first.saved, uint64_t(files.size()));
  QCOMPARE(first.renamed + first.skipped + first.failed, uint64_t{0});
  QCOMPARE(first.targetFolder, target.path());
  QCOMPARE(LogTexts().last(), SaveSummaryText(first));
  QCOMPARE(log_->List()->item(log_->LineCount() - 1, 0)->text(), QString("Save File"));

  // The same save again: every file is there, so every one is renamed.
  saveRoot(target.path(), 0x00);
  const SaveSummary again = reports.takeFirst();
  QCOMPARE(again.saved, first.saved);
  QCOMPARE(again.renamed, first.saved);

  // Skipping damaged names: the deleted entries are skipped, and the log
  // says so instead of reporting a device that failed to open.
  QTemporaryDir skipTarget;
  const int before = log_->LineCount();
  saveRoot(skipTarget.path(), 0x02);
  const SaveSummary skipped = reports.takeFirst();
  QVERIFY(skipped.skipped >= 1);
  QCOMPARE(skipped.failed, uint64_t{0});
  QCOMPARE(skipped.saved, uint64_t(FilesBelow(skipTarget.path()).size()));
  QStringList newLines = LogTexts().mid(before);
  QVERIFY2(newLines.filter("跳过损坏的名称:" + skipTarget.path()).size() >= 1, qPrintable(newLines.join("\n")));
  QVERIFY2(newLines.filter("打开/创建设备失败").isEmpty(), qPrintable(newLines.join("\n")));

  // The report window: the counts, the folder, and a button that opens it.
  CSaveReportDlg report(skipped);
  QString opened;
  report.SetFolderOpener([&](const QString& folder) {
    opened = folder;
    return true;
  });
  QCOMPARE(report.CountsLabel()->text(), SaveSummaryText(skipped));
  QCOMPARE(report.FolderLabel()->toolTip(), skipTarget.path());
  report.OpenButton()->click();
  QCOMPARE(opened, skipTarget.path());
}

void PartitionTabTest::treeAndListShareOneSetOfChecks() {
  Analyse();
  TreeItem root = tree_->GetRootItem();
  TreeItem rootFolder = tree_->GetChildItem(root);
  TreeItem docs = ChildNamed(*tree_, rootFolder, "DOCS");
  if (docs == nullptr) docs = ChildNamed(*tree_, rootFolder, "docs");
  TreeItem old = nullptr;
  for (TreeItem child = tree_->GetChildItem(rootFolder); child; child = tree_->GetNextSiblingItem(child))
    if (child != docs) old = child;
  QVERIFY(docs != nullptr && old != nullptr);
  FileListModel* model = list_->Model();
  tree_->SelectItem(rootFolder);
  const int docsRow = ListRowNamed(model, tree_->GetItemText(docs, 0));
  const int big = ListRowNamed(model, "big.bin");
  QVERIFY(docsRow >= 0 && big >= 0);

  // Two subfolders checked in the tree: their rows in the list agree, and
  // "Root" is only partly checked since its own file is not.
  tree_->SetCheck(docs, 1);
  tree_->SetCheck(old, 1);
  QCOMPARE(model->CheckAt(docsRow), 1);
  QCOMPARE(model->CheckAt(big), 0);
  QCOMPARE(tree_->GetCheck(rootFolder), 2);
  QCOMPARE(tree_->GetCheck(root), 2);
  // Entering the checked folder shows its files checked.
  tree_->SelectItem(docs);
  QCOMPARE(model->CheckedRows().size(), size_t(model->rowCount()));
  // Unchecking its only file in the list unchecks the folder in the tree.
  model->SetCheckAt(ListRowNamed(model, "a.txt"), 0);
  QCOMPARE(tree_->GetCheck(docs), 0);
  tree_->SetCheck(docs, 1);

  // The toolbar's "多选保存文件" saves the two folders, not Root's own file.
  QTemporaryDir target;
  actions_->SetSaveReport([](const SaveSummary&) {});
  actions_->SetSaveDialog([&](uint8_t* bits, QString* folder) {
    *bits = 0;
    *folder = target.path();
    return true;
  });
  actions_->RunPartitionCommand(kCmdTreeSaveChecked);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  QStringList files = FilesBelow(target.path());
  QVERIFY2(files.size() >= 2 && files.filter("big.bin").isEmpty(), qPrintable(files.join(",")));
  QVERIFY(QFile::exists(QDir(target.path()).filePath(tree_->GetItemText(docs, 0) + "/a.txt")));
  // Nothing stays checked after the save, in the tree or in the list.
  QTRY_COMPARE_WITH_TIMEOUT(tree_->GetCheck(root), 0, kWaitMs);
  for (TreeItem row : {rootFolder, docs, old}) QCOMPARE(tree_->GetCheck(row), 0);
  tree_->SelectItem(rootFolder);
  QVERIFY(model->CheckedRows().empty());

  // A file checked in the list is what the toolbar saves; checking every
  // entry of Root in the list checks "Root" in the tree.
  model->SetCheckAt(big, 1);
  QCOMPARE(tree_->GetCheck(rootFolder), 2);
  QTemporaryDir second;
  actions_->SetSaveDialog([&](uint8_t* bits, QString* folder) {
    *bits = 0;
    *folder = second.path();
    return true;
  });
  actions_->RunPartitionCommand(kCmdTreeSaveChecked);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  QCOMPARE(FilesBelow(second.path()), QStringList{"big.bin"});
  QTRY_COMPARE_WITH_TIMEOUT(model->CheckAt(big), 0, kWaitMs);
  for (int row = 0; row < model->rowCount(); ++row) model->SetCheckAt(row, 1);
  QCOMPARE(tree_->GetCheck(rootFolder), 1);
  QCOMPARE(tree_->GetCheck(docs), 1);
}

void PartitionTabTest::saveWithDeviceGoneWritesNothing() {
  Analyse();
  QTemporaryDir target;
  actions_->SetSaveDialog([&](uint8_t* bits, QString* folder) {
    *bits = 0;
    *folder = target.path();
    return true;
  });
  device_->path = dir_.filePath("moved-away.img").toStdString();  // the image is gone
  list_->SelectRow(ListRowNamed(list_->Model(), "big.bin"));
  actions_->RunPartitionCommand(kCmdListSaveSelected);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  QCOMPARE(LogTexts().last(), QString("打开/创建设备失败:%1").arg(QString::fromStdString(device_->displayName)));
  QCOMPARE(log_->List()->item(log_->LineCount() - 1, 0)->text(), QString("error"));
  QVERIFY(QDir(target.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
  QTRY_VERIFY_WITH_TIMEOUT(actions_->Runner().SaveProgressDialog() == nullptr, kWaitMs);
  QCOMPARE(TaskRunning.load(), 0);
}

void PartitionTabTest::fileDataReachesTheViewer() {
  Analyse();
  QByteArray shown;
  QString shownName;
  int calls = 0;
  bool busyWhenShown = true;
  actions_->SetFileViewer([&](QByteArray bytes, const QString& name, bool preview) {
    ++calls;
    shown = bytes;
    shownName = name + (preview ? " preview" : " hex");
    busyWhenShown = TaskRunning.load() != 0;
  });
  FileListModel* model = list_->Model();
  list_->SelectRow(ListRowNamed(model, "big.bin"));
  QVERIFY(list_->MakeContextMenu()->actions().at(4)->isEnabled());
  actions_->RunPartitionCommand(kCmdListHexView);
  QCOMPARE(actions_->Runner().ProgressDialog()->windowTitle(), QString("HEX View"));
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QTRY_COMPARE_WITH_TIMEOUT(calls, 1, kWaitMs);
  QCOMPARE(shown, big_);
  QCOMPARE(shownName, QString("big.bin hex"));
  QVERIFY(!busyWhenShown);  // the worker has ended before the window opens

  actions_->RunPartitionCommand(kCmdListPreview);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QTRY_COMPARE_WITH_TIMEOUT(calls, 2, kWaitMs);
  QCOMPARE(shownName, QString("big.bin preview"));

  // A folder row offers neither and starts nothing.
  list_->SelectRow(0);
  QVERIFY(model->IsFolderRow(0));
  QMenu* menu = list_->MakeContextMenu();
  QVERIFY(!menu->actions().at(4)->isEnabled() && !menu->actions().at(5)->isEnabled());
  actions_->RunPartitionCommand(kCmdListHexView);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  QCOMPARE(calls, 2);
}

void PartitionTabTest::busyAndCancelledDialogs() {
  // Cancelling the expand-detail dialog starts nothing.
  actions_->SetFatLoopAsker([] { return -1; });
  actions_->StartAnalysis();
  QCOMPARE(TaskRunning.load(), 0);
  QCOMPARE(log_->LineCount(), 0);
  QVERIFY(!actions_->Mounted().mounted);
  // While a worker runs every launcher logs one warning and starts nothing.
  actions_->SetFatLoopAsker([] { return 1; });
  TaskRunning = 1;
  actions_->StartAnalysis();
  actions_->RunPartitionCommand(kCmdListSaveChecked);
  TaskRunning = 0;
  QCOMPARE(LogTexts(), (QStringList{"The other threads is working,please wait...",
                                    "The other threads is working,please wait..."}));
  Analyse();
  QCOMPARE(actions_->Runner().Context().fatLoopOption, uint8_t{1});
}

void PartitionTabTest::mainFrameWiring() {
  CMainFrame frame{DeviceList{}};
  frame.OpenImageFiles({image_});
  CDeviceTreeCtrl* deviceTree = frame.DeviceTree();
  TreeItem fatRow = nullptr;
  for (TreeItem row = deviceTree->GetChildItem(deviceTree->GetRootItem()); row; row = deviceTree->GetNextSiblingItem(row))
    if (deviceTree->GetItemText(row, 2) == "FAT16") fatRow = row;
  QVERIFY(fatRow != nullptr);

  // A double-click opens the tab; the expand-detail dialog comes first.
  bool asked = false;
  QTimer::singleShot(0, [&] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      asked = dialog->windowTitle() == "展开细节";
      dialog->accept();
    }
  });
  deviceTree->OpenPartitionTab(fatRow);
  QVERIFY(asked);
  QCOMPARE(frame.Tabs()->count(), 2);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  auto* tab = qobject_cast<CChildFrame*>(frame.Tabs()->widget(1));
  CDirectoryTreeCtrl* tree = tab->DirectoryTree();
  QCOMPARE(ChildTexts(*tree, tree->GetRootItem()), (QStringList{"Root", "Extra Found Files"}));
  QVERIFY(tab->FileList()->Model()->rowCount() >= 3);
  // The tab names the device too; only partition tabs have a close button.
  QCOMPARE(frame.Tabs()->tabText(1), QString("%1 (fat16.img)").arg(tree->GetItemText(tree->GetRootItem(), 0)));
  QCOMPARE(frame.Tabs()->tabToolTip(1), QString::fromStdString(frame.Devices().front().displayName));
  const auto closeButton = [&](int index) {
    QWidget* button = frame.Tabs()->tabBar()->tabButton(index, QTabBar::RightSide);
    return button != nullptr ? button : frame.Tabs()->tabBar()->tabButton(index, QTabBar::LeftSide);
  };
  QVERIFY(closeButton(0) == nullptr);
  QVERIFY(closeButton(1) != nullptr);

  // A folder row of the list opens with a double-click; a header click sorts
  // (folders first), a third click gives the folder's own order back.
  FileListModel* list = tab->FileList()->Model();
  TreeItem rootFolder = tree->GetSelectedItem();
  int docsRow = -1;
  for (int row = 0; row < list->rowCount(); ++row)
    if (list->NameAt(row).compare("docs", Qt::CaseInsensitive) == 0) docsRow = row;
  QVERIFY(docsRow >= 0);
  const QStringList natural = [&] {
    QStringList names;
    for (int row = 0; row < list->rowCount(); ++row) names << list->NameAt(row);
    return names;
  }();
  QHeaderView* header = tab->FileList()->header();
  for (int click = 0; click < 2; ++click) header->sectionClicked(kColSize);
  QCOMPARE(list->SortColumn(), int(kColSize));
  QCOMPARE(list->SortOrder(), Qt::DescendingOrder);
  QVERIFY(list->IsFolderRow(0));
  QCOMPARE(list->NameAt(ListRowNamed(list, "big.bin")), QString("big.bin"));
  int firstFile = 0;
  while (list->IsFolderRow(firstFile)) ++firstFile;
  QCOMPARE(list->NameAt(firstFile), QString("big.bin"));  // the largest file first
  header->sectionClicked(kColSize);
  QCOMPARE(list->SortColumn(), -1);
  for (int row = 0; row < list->rowCount(); ++row) QCOMPARE(list->NameAt(row), natural.at(row));
  tab->FileList()->OpenRow(ListRowNamed(list, natural.at(docsRow)));
  TreeItem docs = tree->GetSelectedItem();
  QVERIFY(docs != rootFolder);
  QCOMPARE(tree->GetItemText(docs, 0), natural.at(docsRow));
  QCOMPARE(list->NameAt(0), QString("a.txt"));

  // A filter keeps the folder being viewed while it still shows something.
  CSettingDlg* filter = frame.FilterDialog();
  filter->SearchMode()->setCurrentIndex(1);
  filter->PatternEdit()->setText("*.txt; bin");
  filter->OkButton()->click();
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  QCOMPARE(tree->GetItemText(tree->GetSelectedItem(), 0), natural.at(docsRow));
  QCOMPARE(list->rowCount(), 1);
  QCOMPARE(list->NameAt(0), QString("a.txt"));

  // The same partition again: refused with the message box.
  QString refused;
  deviceTree->SetMessageBox([&](const QString& text) { refused = text; });
  deviceTree->OpenPartitionTab(fatRow);
  QCOMPARE(refused, QString("此分区已经被打开"));
  QCOMPARE(frame.Tabs()->count(), 2);

  // "全选" checks the tree's root and every list row; "取消全选" clears them.
  frame.Command(kCmdCheckAll)->trigger();
  QCOMPARE(tree->GetCheck(tree->GetRootItem()), 1);
  QCOMPARE(tab->FileList()->Model()->CheckedRows().size(), size_t(tab->FileList()->Model()->rowCount()));
  frame.Command(kCmdUncheckAll)->trigger();
  QVERIFY(tab->FileList()->Model()->CheckedRows().empty());

  // The filter dialog in the properties pane applies to the active tab;
  // "docs" no longer shows anything, so "Root" is shown.
  filter->SearchMode()->setCurrentIndex(3);
  filter->PatternEdit()->setText("BIG");
  filter->OkButton()->click();
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  QCOMPARE(tab->Actions()->Mounted().volume.filter.generation, 2);
  QCOMPARE(tab->FileList()->Model()->rowCount(), 1);
  QCOMPARE(tab->FileList()->Model()->NameAt(0), QString("big.bin"));

  // Ctrl+W closes the partition tab.
  QCOMPARE(frame.Command(kCmdCloseTab)->shortcut(), QKeySequence(QKeySequence::Close));
  frame.Command(kCmdCloseTab)->trigger();
  QCOMPARE(frame.Tabs()->count(), 1);
  QVERIFY(frame.OpenPartitions().empty());

  // "打开" in the partition row's menu opens it again; its close button closes it.
  std::unique_ptr<QMenu> menu(deviceTree->MakeDeviceMenu(fatRow));
  QCOMPARE(menu->actions().front()->text(), QString("打开"));
  deviceTree->SelectItem(fatRow);
  QTimer::singleShot(0, [&] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->accept();
  });
  menu->actions().front()->trigger();
  QCOMPARE(frame.Tabs()->count(), 2);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  qobject_cast<QAbstractButton*>(closeButton(1))->click();
  QCOMPARE(frame.Tabs()->count(), 1);
}

void PartitionTabTest::ntfsRecordTree() {
  // A record-keyed tree as the NTFS reader leaves it: Root holds a live
  // folder "docs" (holding "inner") and a deleted folder "gone".
  CChildFrame frame(&devices_, "NT", partition_);
  CDirectoryTreeCtrl* tree = frame.DirectoryTree();
  MountedPartition& m = frame.Actions()->Mounted();
  RecordTree& records = m.volume.context.recordTree;
  auto add = [&](uint64_t number, uint8_t kind, const char16_t* name) -> RecordNode& {
    RecordNode node;
    node.recordNumber = number;
    node.flags = kind;
    node.name = name;
    return records.Insert(number, node);
  };
  RecordNode& root = add(5, Directory, u"Root");
  RecordNode& extra = add(1000, Directory, u"Extra Found Files");
  RecordNode& docs = add(30, Directory, u"docs");
  RecordNode& gone = add(31, DeletedDirectory, u"gone");
  RecordNode& inner = add(32, Directory, u"inner");
  RecordNode& file = add(33, File, u"a.txt");
  AppendChild(root, docs);
  AppendChild(root, gone);
  AppendChild(root, file);
  AppendChild(docs, inner);
  records.SetTopFolders(&root, &extra);
  m.volume.form = TreeForm::Record;
  m.mounted = true;
  tree->FillDirectoryTree();

  TreeItem rootRow = tree->GetChildItem(tree->GetRootItem());
  QCOMPARE(ChildTexts(*tree, tree->GetRootItem()), (QStringList{"Root", "Extra Found Files"}));
  QCOMPARE(ChildTexts(*tree, rootRow), (QStringList{"docs", "gone"}));
  TreeItem goneRow = ChildNamed(*tree, rootRow, "gone");
  QCOMPARE(tree->GetItemTextColor(goneRow), QColor(204, 0, 0));
  QCOMPARE(tree->GetItemImage(goneRow), kImageDeletedFolder);
  QCOMPARE(frame.FileList()->Model()->rowCount(), 3);
  QCOMPARE(frame.FileList()->Model()->NameAt(2), QString("a.txt"));

  // Under a filter mark an NTFS folder offers its child folders only when it
  // carries the mark itself: "docs" unmarked hides "inner" although it is marked.
  m.volume.filter.generation = 1;
  root.filterMark = gone.filterMark = inner.filterMark = 1;
  tree->FillDirectoryTree();
  rootRow = tree->GetChildItem(tree->GetRootItem());
  QCOMPARE(ChildTexts(*tree, rootRow), QStringList{"gone"});
  QCOMPARE(frame.FileList()->Model()->rowCount(), 1);
  docs.filterMark = 1;
  tree->FillDirectoryTree();
  rootRow = tree->GetChildItem(tree->GetRootItem());
  TreeItem docsRow = ChildNamed(*tree, rootRow, "docs");
  QVERIFY(docsRow != nullptr);
  // Rows added under a checked folder come checked: it stands for all below it.
  tree->SetCheck(docsRow, 1);
  tree->SelectItem(docsRow);
  QCOMPARE(ChildTexts(*tree, docsRow), QStringList{"inner"});
  QCOMPARE(tree->GetCheck(tree->GetChildItem(docsRow)), 1);
  QCOMPARE(tree->GetCheck(docsRow), 1);
}

QTEST_MAIN(PartitionTabTest)
#include "partition_tab_test.moc"

// The device tools of the "HardWare Device" tab driven through the main
// window on small images: a carve run whose "FILETYPE" partition opens in a
// tab listing JPG0/0.JPG and saves it byte for byte, a free-space
// extraction that holds a deleted file's bytes, image copies of a device
// and of a partition, a region that joins the tree, the file-type tree's
// three states, and the bad inputs (a target on the device being read, a
// path that cannot be written, the dialogs' refusals).
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "engine/device/enumerate.h"
#include "engine/text/size_text.h"
#include "ui/device/device_tree_ctrl.h"
#include "ui/filelist/file_list_model.h"
#include "ui/filelist/right_list_ctrl.h"
#include "ui/filter/setting_dlg.h"
#include "ui/frame/child_frame.h"
#include "ui/commands/command_ids.h"
#include "ui/frame/main_frame.h"
#include "ui/log/output_wnd.h"
#include "ui/partition/directory_tree_ctrl.h"
#include "ui/partition/mounted_partition.h"
#include "ui/partition/partition_actions.h"
#include "ui/tools/device_tools.h"
#include "ui/tools/file_type_dlg.h"
#include "ui/tools/free_space_dlg.h"
#include "ui/tools/image_dlg.h"
#include "ui/tools/region_dlg.h"

using namespace tessaly;
using namespace tessaly::ui;

namespace {

constexpr int kWaitMs = 120000;  // generous: a loaded machine may leave a thread unscheduled
constexpr qint64 kMiB = 1024 * 1024;

bool Shell(const QString& script) {
  QProcess process;
  process.start("sh", {"-c", script});
  return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray Pattern(qint64 size, int seed) {
  QByteArray bytes(size, '\0');
  for (qint64 i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed + i / 4096) & 0xFF);
  return bytes;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray Digest(const QString& path) { return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256); }

TreeItem ChildNamed(CTessalyCtrlCtrl& tree, TreeItem row, const QString& name) {
  for (TreeItem child = tree.GetChildItem(row); child; child = tree.GetNextSiblingItem(child))
    if (tree.GetItemText(child, 0) == name) return child;
  return nullptr;
}

TreeItem ChildWithColumn(CTessalyCtrlCtrl& tree, TreeItem row, int column, const QString& text) {
  for (TreeItem child = tree.GetChildItem(row); child; child = tree.GetNextSiblingItem(child))
    if (tree.GetItemText(child, column) == text) return child;
  return nullptr;
}

int ListRowNamed(FileListModel* model, const QString& name) {
  for (int row = 0; row < model->rowCount(); ++row)
    if (model->NameAt(row) == name) return row;
  return -1;
}

// A JPEG header (JFIF) at the start of `bytes`.
void PutJpegHeader(QByteArray& bytes, qint64 at) {
  const char header[] = {'\xFF', '\xD8', '\xFF', '\xE0', 0, 16, 'J', 'F', 'I', 'F', 0};
  for (size_t i = 0; i < sizeof header; ++i) bytes[at + static_cast<qint64>(i)] = header[i];
}

}  // namespace

class DeviceToolsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanup();
  void fileTypeTreeStates();
  void carveOpensFiletypeTabAndSaves();
  void freeSpaceHoldsDeletedBytes();
  void freeSpaceBadTargets();
  void imageCopies();
  void imageDialogRefusals();
  void regionJoinsTheTree();
  void busyRefusesEveryTool();

 private:
  // A main window over one image; its device row selected.
  void OpenFrame(const QString& image);
  CDeviceTools* Tools() { return CDeviceTools::Of(frame_->DeviceTree()); }
  TreeItem DeviceRow() { return frame_->DeviceTree()->GetRootItem(); }
  void SelectPartitionRow(const QString& fsName);
  QStringList LogTexts() const {
    QStringList texts;
    for (int row = 0; row < frame_->LogPane()->LineCount(); ++row)
      texts << frame_->LogPane()->List()->item(row, 2)->text();
    return texts;
  }
  // Runs a command and waits until its worker has ended.
  void RunAndWait(int id) {
    frame_->Command(id) ? frame_->Command(id)->trigger() : frame_->DeviceTree()->RunDeviceCommand(id);
    QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
    QCoreApplication::processEvents();
  }
  // The dialog runner: `fill` sets the real dialog's fields, then its "确定"
  // is pressed; message boxes land in boxes_.
  template <typename Dialog>
  void Answer(std::function<void(Dialog&)> fill) {
    Tools()->SetDialogRunner([this, fill](QDialog& dialog) {
      auto* typed = qobject_cast<Dialog*>(&dialog);
      if (typed == nullptr) return int(QDialog::Rejected);
      auto box = [this](const QString& text) { boxes_ << text; };
      if constexpr (requires { typed->SetMessageBox(box); }) typed->SetMessageBox(box);
      fill(*typed);
      typed->OkButton()->click();
      return dialog.result();
    });
  }

  QTemporaryDir dir_;
  QString fatImage_;
  QString carveImage_;
  QByteArray deleted_ = Pattern(40000, 3);
  std::unique_ptr<CMainFrame> frame_;
  QStringList boxes_;
};

void DeviceToolsTest::initTestCase() {
  for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "mdel"})
    if (QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin", "/usr/bin"}).isEmpty())
      QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
  // FAT16 in an MBR partition at sector 2048 with one deleted file, whose
  // clusters are free space afterwards.
  fatImage_ = dir_.filePath("fat16.img");
  QVERIFY(WriteAll(dir_.filePath("gone.bin"), deleted_));
  QVERIFY2(Shell(QString("cd '%1' && truncate -s 16M fat16.img && printf '2048,,6\\n' | sfdisk -q fat16.img && "
                         "mkfs.fat -F 16 -s 1 -n TOOLS --offset 2048 fat16.img 15360 >/dev/null && "
                         "export MTOOLS_SKIP_CHECK=1 && mcopy -i fat16.img@@1048576 gone.bin ::gone.bin && "
                         "mdel -i fat16.img@@1048576 ::gone.bin")
                     .arg(dir_.path())),
           "making the FAT16 image failed");
  // 4 MiB of patterned bytes with JPEG headers at 1 MiB and 2 MiB: the
  // first carved file is the whole MiB between them.
  carveImage_ = dir_.filePath("carve.img");
  QByteArray carve = Pattern(4 * kMiB, 9);
  for (qint64 at = 0; at < carve.size(); at += 512) carve[at] = 0;  // no stray signature at a sector start
  PutJpegHeader(carve, kMiB);
  PutJpegHeader(carve, 2 * kMiB);
  QVERIFY(WriteAll(carveImage_, carve));
}

void DeviceToolsTest::cleanup() {
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  frame_.reset();
  boxes_.clear();
}

void DeviceToolsTest::OpenFrame(const QString& image) {
  DeviceList devices;
  QVERIFY(OpenImageFile(image.toStdString(), devices));
  frame_ = std::make_unique<CMainFrame>(std::move(devices));
  frame_->LogPane()->Clear();
  frame_->DeviceTree()->SelectItem(DeviceRow());
}

void DeviceToolsTest::SelectPartitionRow(const QString& fsName) {
  TreeItem row = ChildWithColumn(*frame_->DeviceTree(), DeviceRow(), 2, fsName);
  QVERIFY2(row != nullptr, qPrintable(fsName));
  frame_->DeviceTree()->SelectItem(row);
}

void DeviceToolsTest::fileTypeTreeStates() {
  CFileTypeDlg dialog;
  QTreeWidgetItem* pictures = dialog.Row("图片格式");
  QVERIFY(pictures != nullptr);
  QCOMPARE(pictures->checkState(0), Qt::Checked);  // every row starts checked
  dialog.Row("PNG")->setCheckState(0, Qt::Unchecked);
  QCOMPARE(pictures->checkState(0), Qt::PartiallyChecked);
  FileTypeSelection chosen = dialog.Selection();
  QCOMPARE(int(chosen[FileTypePng]), 0);
  QCOMPARE(int(chosen[FileTypeJpg]), 1);
  QCOMPARE(int(chosen[FileTypeLnk]), 1);
  // A click on a partly checked group checks all of it.
  dialog.Tree()->setCurrentItem(pictures);
  pictures->setCheckState(0, Qt::Checked);
  QCOMPARE(dialog.Row("PNG")->checkState(0), Qt::Checked);
  dialog.CheckAll(false);
  QCOMPARE(dialog.Selection(), FileTypeSelection{});
  QCOMPARE(dialog.Row("文档格式")->checkState(0), Qt::Unchecked);
  dialog.CheckAll(true);
  QCOMPARE(dialog.Selection(), AllFileTypes());
  // Every one of the 29 types has its row, and so does every extended type,
  // in a group of its own that starts unchecked.
  int rows = 0;
  for (int g = 0; g < dialog.Tree()->topLevelItemCount(); ++g) rows += dialog.Tree()->topLevelItem(g)->childCount();
  QCOMPARE(rows, int(kCarvedTypeCount));
  CFileTypeDlg fresh;
  QCOMPARE(fresh.Row("扩展格式")->checkState(0), Qt::Unchecked);
  QVERIFY(!fresh.Extended());
  fresh.Row("MP3")->setCheckState(0, Qt::Checked);
  QVERIFY(fresh.Extended());
  QCOMPARE(int(fresh.CarvedSelection()[FileTypeMp3]), 1);
  QCOMPARE(fresh.Selection(), AllFileTypes());
}

void DeviceToolsTest::carveOpensFiletypeTabAndSaves() {
  OpenFrame(carveImage_);
  Answer<CFileTypeDlg>([](CFileTypeDlg& d) {
    d.CheckAll(false);
    d.Row("JPG")->setCheckState(0, Qt::Checked);
  });
  RunAndWait(kCmdFileTypeExtract);
  const QString name = QString::fromStdString(frame_->Devices().front().displayName);
  const QStringList lines = LogTexts();
  QVERIFY2(lines.contains(QString("Scan file type: %1,please wait...").arg(name)), qPrintable(lines.join("\n")));
  QCOMPARE(lines.last(), QString("Scan file type: %1 completed").arg(name));
  QCOMPARE(frame_->LogPane()->List()->item(0, 0)->text(), QString("Scan FileType"));
  QTRY_VERIFY_WITH_TIMEOUT(frame_->DeviceTree()->Runner().ProgressDialog() == nullptr, kWaitMs);

  // The carved files' partition is a green row under the device.
  CDeviceTreeCtrl* tree = frame_->DeviceTree();
  TreeItem carved = ChildWithColumn(*tree, DeviceRow(), 2, "FILETYPE");
  QVERIFY(carved != nullptr);
  QCOMPARE(tree->GetItemTextColor(carved), QColor(0, 128, 0));
  tree->OpenPartitionTab(carved);
  QCOMPARE(frame_->Tabs()->count(), 2);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  auto* tab = qobject_cast<CChildFrame*>(frame_->Tabs()->widget(1));
  QVERIFY(tab != nullptr && tab->Actions()->Mounted().mounted);

  CDirectoryTreeCtrl* dirs = tab->DirectoryTree();
  TreeItem root = ChildNamed(*dirs, dirs->GetRootItem(), "Root");
  QVERIFY(root != nullptr);
  TreeItem jpg = ChildNamed(*dirs, root, "JPG0");
  QVERIFY(jpg != nullptr);
  dirs->SelectItem(jpg);
  FileListModel* model = tab->FileList()->Model();
  const int first = ListRowNamed(model, "0.JPG");
  QVERIFY(first >= 0);
  QVERIFY(ListRowNamed(model, "1.JPG") >= 0);
  QCOMPARE(model->index(first, kColSize).data().toString(), QString::number(kMiB));

  // Saved byte for byte: the MiB from the first header to the second.
  QTemporaryDir target;
  model->SetCheckAt(first, 1);
  tab->Actions()->SetSaveDialog([&](uint8_t* bits, QString* folder) {
    *bits = 0;
    *folder = target.path();
    return true;
  });
  tab->Actions()->RunPartitionCommand(kCmdListSaveChecked);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QCoreApplication::processEvents();
  const QByteArray expected = ReadAll(carveImage_).mid(kMiB, kMiB);
  QCOMPARE(ReadAll(QDir(target.path()).filePath("0.JPG")), expected);

  // The preview gets the same bytes and the type after the dot.
  QByteArray previewed;
  QString previewName;
  tab->Actions()->SetFileViewer([&](QByteArray bytes, const QString& fileName, bool) {
    previewed = std::move(bytes);
    previewName = fileName;
  });
  tab->FileList()->SelectRow(ListRowNamed(model, "0.JPG"));
  tab->Actions()->RunPartitionCommand(kCmdListPreview);
  QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
  QTRY_COMPARE_WITH_TIMEOUT(previewName, QString("0.JPG"), kWaitMs);
  QCOMPARE(previewed, expected);

  // A filter by extension: "PNG" leaves Root empty, "JPG" brings the folder back.
  for (const char* extension : {"PNG", "JPG"}) {
    FilterDialogValues values;
    values.nameMode = NameExtension;
    values.pattern = extension;
    tab->Actions()->ApplyFilter(values);
    QVERIFY(TaskRunner::WaitUntilIdle(kWaitMs));
    QCoreApplication::processEvents();
    TreeItem shownRoot = ChildNamed(*dirs, dirs->GetRootItem(), "Root");
    QVERIFY(shownRoot != nullptr);
    QCOMPARE(ChildNamed(*dirs, shownRoot, "JPG0") != nullptr, QByteArray(extension) == "JPG");
  }
}

void DeviceToolsTest::freeSpaceHoldsDeletedBytes() {
  OpenFrame(fatImage_);
  SelectPartitionRow("FAT16");
  const QString output = dir_.filePath("free.vmdk");
  Answer<CFreeSpaceDlg>([&](CFreeSpaceDlg& d) { d.SetPath(output); });
  RunAndWait(kCmdExtractFreeSpace);
  const DeviceInfo& device = frame_->Devices().front();
  const PartitionInfo* fat = nullptr;
  for (const PartitionInfo& p : device.partitions)
    if (p.fsName == "FAT16") fat = &p;
  QVERIFY(fat != nullptr);
  const QString names = QString::fromStdString(device.displayName + ": " + fat->name);
  const QStringList lines = LogTexts();
  QVERIFY2(lines.contains(QString("Extract: %1 free space ,please wait...").arg(names)), qPrintable(lines.join("\n")));
  QCOMPARE(lines.last(), QString("Extract: %1 free space completed").arg(names));
  QCOMPARE(frame_->LogPane()->List()->item(0, 0)->text(), QString("free space"));
  // Packed: the deleted file's clusters are free, so its bytes are in the file.
  const QByteArray packed = ReadAll(output);
  QVERIFY(packed.size() > deleted_.size());
  QVERIFY(packed.contains(deleted_));

  // Keeping the layout: the same clusters at their own positions, so the
  // file is larger and still holds the bytes.
  const QString kept = dir_.filePath("kept.vmdk");
  Answer<CFreeSpaceDlg>([&](CFreeSpaceDlg& d) {
    d.SetPath(kept);
    d.KeepLayoutButton()->setChecked(true);
  });
  RunAndWait(kCmdExtractFreeSpace);
  const QByteArray layout = ReadAll(kept);
  QVERIFY(layout.size() > packed.size());
  QVERIFY(layout.contains(deleted_));
}

void DeviceToolsTest::freeSpaceBadTargets() {
  OpenFrame(fatImage_);
  const QByteArray before = Digest(fatImage_);
  // A device row is not a partition: a warning, no dialog.
  bool asked = false;
  Tools()->SetDialogRunner([&](QDialog&) { return int(asked = true); });
  frame_->Command(kCmdExtractFreeSpace)->trigger();
  QVERIFY(!asked);
  QCOMPARE(LogTexts().last(), QString("Please select correct partition "));

  SelectPartitionRow("FAT16");
  // An empty path keeps the dialog open.
  Answer<CFreeSpaceDlg>([](CFreeSpaceDlg&) {});
  frame_->Command(kCmdExtractFreeSpace)->trigger();
  QCOMPARE(boxes_, QStringList{"Please select correct path"});

  struct Case {
    QString path;
    const char* why;
  };
  const Case cases[] = {{fatImage_, "the image being read"},
                        {dir_.filePath("no-such-folder/free.vmdk"), "a folder that does not exist"}};
  for (const Case& c : cases) {
    frame_->LogPane()->Clear();
    Answer<CFreeSpaceDlg>([&](CFreeSpaceDlg& d) { d.SetPath(c.path); });
    RunAndWait(kCmdExtractFreeSpace);
    const QStringList lines = LogTexts();
    QVERIFY2(lines.last().endsWith("  free space failed"), qPrintable(QString(c.why) + ": " + lines.join("\n")));
    QCOMPARE(frame_->LogPane()->List()->item(frame_->LogPane()->LineCount() - 1, 0)->text(), QString("error"));
  }
  QCOMPARE(Digest(fatImage_), before);  // the source is untouched
  QVERIFY(!QFile::exists(dir_.filePath("no-such-folder")));
}

void DeviceToolsTest::imageCopies() {
  OpenFrame(fatImage_);
  const QByteArray image = ReadAll(fatImage_);
  // The whole device into a new file; the dialog opens filled from the row.
  const QString whole = dir_.filePath("whole.vmdk");
  QString shownSource;
  Answer<CImageDlg>([&](CImageDlg& d) {
    shownSource = d.SourceText()->text();
    d.SetTargetFile(whole);
  });
  RunAndWait(kCmdCreateImageFile);
  const QString name = QString::fromStdString(frame_->Devices().front().displayName);
  QCOMPARE(shownSource, QString("%1 ,start position: %2 size: %3")
                            .arg(name, QString::fromStdString(SizeText(0)),
                                 QString::fromStdString(SizeText(uint64_t(image.size())))));
  QCOMPARE(LogTexts().first(), QString("Create backup: source:%1 start position: 0 size: %2,destination: %3 start "
                                       "position: 0,please wait...")
                                   .arg(QString::fromStdString(frame_->Devices().front().path))
                                   .arg(image.size())
                                   .arg(whole));
  QCOMPARE(LogTexts().last(), QString("Create backup completed"));
  QCOMPARE(ReadAll(whole), image);

  // A partition from the context menu: its bytes, written into an existing
  // file at a chosen position.
  SelectPartitionRow("FAT16");
  const QString into = dir_.filePath("into.img");
  QVERIFY(WriteAll(into, QByteArray(16 * kMiB, '\x55')));
  PickedRange target;
  target.description = "into";
  target.path = into;
  target.size = 16 * kMiB;
  Answer<CImageDlg>([&](CImageDlg& d) {
    d.SetTarget(target);
    d.TargetStartEdit()->setText(QString::number(kMiB));
    d.SizeEdit()->setText(QString::number(2 * kMiB));
  });
  RunAndWait(kCmdDevCreateImage);
  const QByteArray written = ReadAll(into);
  QCOMPARE(written.size(), 16 * kMiB);
  QCOMPARE(written.mid(kMiB, 2 * kMiB), image.mid(kMiB, 2 * kMiB));  // the partition starts at 1 MiB
  QCOMPARE(written.left(kMiB), QByteArray(kMiB, '\x55'));

  // The image being read as the target: refused, nothing written.
  frame_->LogPane()->Clear();
  frame_->DeviceTree()->SelectItem(DeviceRow());
  Answer<CImageDlg>([&](CImageDlg& d) { d.SetTargetFile(fatImage_); });
  RunAndWait(kCmdCreateImageFile);
  QCOMPARE(ReadAll(fatImage_), image);
  QCOMPARE(LogTexts().last(), QString("Create backup failed"));
  // A path that cannot be written.
  Answer<CImageDlg>([&](CImageDlg& d) { d.SetTargetFile(dir_.filePath("no-such-folder/x.vmdk")); });
  RunAndWait(kCmdCreateImageFile);
  QCOMPARE(LogTexts().last(), QString("Create backup failed"));
  QVERIFY(!QFile::exists(dir_.filePath("no-such-folder")));
}

void DeviceToolsTest::imageDialogRefusals() {
  DeviceList devices;
  QVERIFY(OpenImageFile(fatImage_.toStdString(), devices));
  QStringList boxes;
  auto dialog = [&] {
    auto d = std::make_unique<CImageDlg>(devices);
    d->SetMessageBox([&](const QString& text) { boxes << text; });
    return d;
  };
  {  // no target
    auto d = dialog();
    d->SetSource(PickedRangeOf(devices.front(), nullptr));
    d->OkButton()->click();
    QCOMPARE(d->result(), int(QDialog::Rejected));
  }
  {  // an existing target too small for the range
    auto d = dialog();
    d->SetSource(PickedRangeOf(devices.front(), nullptr));
    PickedRange small;
    small.description = "small";
    small.path = dir_.filePath("small.img");
    small.size = kMiB;
    d->SetTarget(small);
    d->OkButton()->click();
    QCOMPARE(d->result(), int(QDialog::Rejected));
  }
  {  // a source range past the source's end, even into a new file
    auto d = dialog();
    d->SetSource(PickedRangeOf(devices.front(), &devices.front().partitions.front()));
    d->SetTargetFile(dir_.filePath("new.vmdk"));
    d->SizeEdit()->setText(QString::number(16 * kMiB));
    d->OkButton()->click();
    QCOMPARE(d->result(), int(QDialog::Rejected));
  }
  {  // a source file that cannot be read
    auto d = dialog();
    QVERIFY(!d->SetSourceFile(dir_.filePath("missing.img")));
    QVERIFY(d->SourceText()->text().isEmpty());
  }
  QCOMPARE(boxes, (QStringList{"path error", "start position or size error", "start position or size error",
                               "The file does not exist or the file is occupied"}));
}

void DeviceToolsTest::regionJoinsTheTree() {
  OpenFrame(fatImage_);
  const DeviceInfo& device = frame_->Devices().front();
  const QString name = QString::fromStdString(device.displayName);
  const int before = static_cast<int>(device.partitions.size());
  // Refusals keep the dialog open: size 0, and a range reaching the end.
  QStringList sizeLines;
  Answer<CRegionDlg>([&](CRegionDlg& d) {
    sizeLines << d.SizeLine()->text();
    d.StartEdit()->setText("0");
    d.SizeEdit()->setText("16");
    d.SizeUnit()->setCurrentIndex(2);  // MB: the whole device
  });
  frame_->Command(kCmdCreateRegion)->trigger();
  QCOMPARE(boxes_, QStringList{"parameter error!"});
  QCOMPARE(sizeLines.front(), QString("size: %1(32768 sectors)").arg(QString::fromStdString(SizeText(16 * kMiB))));
  QCOMPARE(int(device.partitions.size()), before);

  // The FAT16 volume at sector 2048, its size in bytes.
  Answer<CRegionDlg>([](CRegionDlg& d) {
    d.StartEdit()->setText("2048");
    d.StartUnit()->setCurrentIndex(5);  // Sectors
    d.SizeEdit()->setText(QString::number(15360 * 512));
  });
  frame_->DeviceTree()->RunDeviceCommand(kCmdDevCreateRegion);
  const QString regionName = QString("Region%1 On %2").arg(before + 1).arg(name);
  TreeItem region = ChildNamed(*frame_->DeviceTree(), DeviceRow(), regionName);
  QVERIFY2(region != nullptr, qPrintable(regionName));
  QCOMPARE(frame_->DeviceTree()->GetItemText(region, 1), QString("Region"));
  QCOMPARE(frame_->DeviceTree()->GetItemText(region, 2), QString("FAT16"));
  QCOMPARE(frame_->DeviceTree()->GetItemText(region, 3), QString::fromStdString(SizeText(kMiB)));
  QCOMPARE(device.partitions.back().startOffset, uint64_t(kMiB));

  // A partition row is not a device.
  frame_->DeviceTree()->SelectItem(region);
  frame_->Command(kCmdCreateRegion)->trigger();
  QCOMPARE(LogTexts().last(), QString("Please select correct device"));
}

void DeviceToolsTest::busyRefusesEveryTool() {
  OpenFrame(fatImage_);
  SelectPartitionRow("FAT16");
  bool asked = false;
  Tools()->SetDialogRunner([&](QDialog&) { return int(asked = true); });
  TaskRunning.store(1);
  for (int id : {kCmdFileTypeExtract, kCmdExtractFreeSpace, kCmdCreateImageFile, kCmdCreateRegion}) {
    frame_->LogPane()->Clear();
    frame_->Command(id)->trigger();
    QCOMPARE(LogTexts(), QStringList{"The other threads is working,please wait..."});
  }
  TaskRunning.store(0);
  QVERIFY(!asked);
  // The context menu offers the tools on a partition row (not the region).
  std::unique_ptr<QMenu> menu(frame_->DeviceTree()->MakeDeviceMenu(frame_->DeviceTree()->GetSelectedItem()));
  for (QAction* action : menu->actions()) {
    const int id = action->data().toInt();
    if (id == kCmdDevFileTypeExtract || id == kCmdDevCreateImage) QVERIFY2(action->isEnabled(), qPrintable(action->text()));
    if (id == kCmdDevCreateRegion) QVERIFY(!action->isEnabled());
  }
  for (int id : {kCmdFileTypeExtract, kCmdExtractFreeSpace, kCmdCreateImageFile, kCmdCreateRegion})
    QVERIFY(frame_->Command(id)->isEnabled());
}

QTEST_MAIN(DeviceToolsTest)
#include "device_tools_test.moc"

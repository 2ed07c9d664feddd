// The file list over a folder of 200,000 entries: rows, order (folders
// first), colours, hidden columns, marks, check boxes and cost; and the
// texts of NTFS rows.
#include <QHeaderView>
#include <QMenu>
#include <QtTest>

#include <vector>

#include "engine/fs/volume.h"
#include "engine/text/date_text.h"
#include "ui/filelist/right_list_ctrl.h"
#include "ui/commands/command_ids.h"
#include "ui/partition/mounted_partition.h"

using namespace tessaly;
using namespace tessaly::ui;

class FileListTest : public QObject {
  Q_OBJECT
 private slots:
  void hugeFolder();
  void ntfsRowsAndMenu();
};

void FileListTest::hugeFolder() {
  constexpr int kEntries = 200000;
  // The folder and its entries live in a mounted volume's tree, keyed as the
  // FAT reader keys them, so each row's id is the entry's place in key order.
  MountedVolume volume;
  volume.form = TreeForm::Cluster;
  volume.filter.generation = 2;
  ClusterNode folderRecord;
  folderRecord.flags = Directory;
  ClusterNode& folder = volume.context.clusterTree.Insert(0, folderRecord);
  std::vector<ClusterNode*> nodes(kEntries);
  int expectedFolders = 0, expectedRows = 0;
  for (int i = 0; i < kEntries; ++i) {
    ClusterNode entry;
    // Every 1000th entry a folder, every 7th deleted, every 13th filtered out.
    const bool isFolder = i % 1000 == 0;
    const bool deleted = i % 7 == 0;
    entry.flags = isFolder ? (deleted ? DeletedDirectory : Directory) : (deleted ? DeletedFile : File);
    entry.name = u"file" + std::u16string(QString::number(i).toStdU16String()) + (i % 3 ? u".jpg" : u".txt");
    entry.size = static_cast<uint64_t>(i) * 3;
    entry.modifyDate = (45 << 9) | (6 << 5) | 15;  // 2025-06-15
    entry.modifyTime = (13 << 11) | (30 << 5) | 5;  // 13:30:10
    entry.filterMark = i % 13 == 0 ? 0 : 2;
    ClusterNode& node = volume.context.clusterTree.Insert(static_cast<uint32_t>(i) + 1, entry);
    nodes[i] = &node;
    folder.children.push_back(&node);
    if (node.filterMark == 2) {
      ++expectedRows;
      expectedFolders += isFolder;
    }
  }

  CTessalyRightListCtrl list;
  list.resize(900, 600);
  FileListModel* model = list.Model();
  model->Fill(volume, NodeRef(&folder));
  list.show();
  QCoreApplication::processEvents();
  QCOMPARE(model->rowCount(), expectedRows);
  QCOMPARE(model->columnCount(), 7);
  QVERIFY(list.isColumnHidden(kColNodeId) && list.isColumnHidden(kColIsFile));

  // Folders first, each group in the folder's child order.
  for (int row = 0; row < expectedFolders; ++row) QVERIFY(model->IsFolderRow(row));
  QVERIFY(!model->IsFolderRow(expectedFolders));
  QCOMPARE(model->NameAt(0), QString("file1000.jpg"));  // file0 carries another mark
  QCOMPARE(model->NameAt(expectedFolders), QString("file1.jpg"));
  QCOMPARE(model->NameAt(expectedRows - 1), QString("file199999.jpg"));

  // Texts, colours and hidden data of one deleted and one live file.
  const int deletedRow = expectedFolders + 6;  // file7 (file1..file6 precede it)
  QCOMPARE(model->NameAt(deletedRow), QString("file7.jpg"));
  QCOMPARE(model->index(deletedRow, kColName).data(Qt::ForegroundRole).value<QColor>(), QColor(204, 0, 0));
  QVERIFY(!model->index(deletedRow - 1, kColName).data(Qt::ForegroundRole).isValid());
  QCOMPARE(model->index(deletedRow, kColSize).data().toString(), QString("21"));
  QCOMPARE(model->index(deletedRow, kColModified).data().toString(), QString("2025-06-15 13:30:10"));
  QCOMPARE(model->index(deletedRow, kColAccessed).data().toString(), QString());
  QCOMPARE(model->index(deletedRow, kColIsFile).data().toString(), QString("1"));
  QCOMPARE(model->index(0, kColIsFile).data().toString(), QString("0"));
  // The hidden id is the node's stable id: file7 is the eighth node after the folder.
  const QString id = model->index(deletedRow, kColNodeId).data().toString();
  QCOMPARE(id, QString("8"));
  QVERIFY(NodeById(volume, id.toULongLong()) == NodeRef(nodes[7]));
  QVERIFY(model->NodeAt(deletedRow) == NodeRef(nodes[7]));
  QVERIFY(!model->index(deletedRow, kColName).data(Qt::DecorationRole).value<QIcon>().isNull());

  // Scrolling to the end selects the last row (its cost is measured in
  // bench/ui/file_list_bench.cpp).
  list.SelectRow(expectedRows - 1);
  QCoreApplication::processEvents();

  // Check boxes: a click's setData, all, none, the checked rows in order.
  QVERIFY(model->setData(model->index(10, kColName), Qt::Checked, Qt::CheckStateRole));
  model->SetCheckAt(3, 1);
  QCOMPARE(model->CheckedRows(), (std::vector<int>{3, 10}));
  model->SetAllChecks(1);
  QCOMPARE(model->CheckedRows().size(), size_t(expectedRows));
  model->SetAllChecks(0);
  QVERIFY(model->CheckedRows().empty());
  model->Clear();
  QCOMPARE(model->rowCount(), 0);
}

void FileListTest::ntfsRowsAndMenu() {
  RecordNode folder, sub, file;
  folder.flags = Directory;
  sub.flags = DeletedDirectory;
  sub.name = u"sub";
  file.flags = OtherRecord;
  file.name = u"report.doc";
  file.size = 5000000000ULL;
  file.createTime = 133000000000000000ULL;
  file.modifyTime = 133000000000000000ULL + 10000000;
  file.accessTime = 133000000000000000ULL + 20000000;
  folder.children = {&file, &sub};
  MountedVolume volume;
  volume.form = TreeForm::Record;
  CTessalyRightListCtrl list;
  FileListModel* model = list.Model();
  model->Fill(volume, NodeRef(&folder));
  QCOMPARE(model->rowCount(), 2);
  QCOMPARE(model->NameAt(0), QString("sub"));
  QCOMPARE(model->index(0, kColName).data(Qt::ForegroundRole).value<QColor>(), QColor(204, 0, 0));
  QCOMPARE(model->index(1, kColSize).data().toString(), QString("5000000000"));
  QCOMPARE(model->index(1, kColCreated).data().toString(), QString::fromStdString(FileTimeText(file.createTime)));
  QCOMPARE(model->index(1, kColModified).data().toString(), QString::fromStdString(FileTimeText(file.modifyTime)));
  QCOMPARE(model->index(1, kColAccessed).data().toString(), QString::fromStdString(FileTimeText(file.accessTime)));

  // Menu 142: a file row offers every command; a folder row no hex view or preview.
  QVERIFY(list.MakeContextMenu() == nullptr);  // nothing selected
  list.SelectRow(1);
  QMenu* menu = list.MakeContextMenu();
  QStringList texts;
  for (QAction* action : menu->actions()) {
    texts << action->text();
    QVERIFY(action->isEnabled());
  }
  QCOMPARE(texts, (QStringList{"单项保存", "多项保存", "单选文件信息", "多选文件信息", "十六进制查看", "预览"}));
  QSignalSpy spy(&list, &CTessalyRightListCtrl::CommandRequested);
  menu->actions().at(4)->trigger();
  QCOMPARE(spy.takeFirst().at(0).toInt(), int(kCmdListHexView));
  list.SelectRow(0);
  menu = list.MakeContextMenu();
  QVERIFY(!menu->actions().at(4)->isEnabled());
  QVERIFY(!menu->actions().at(5)->isEnabled());
  QVERIFY(menu->actions().at(0)->isEnabled());
}

QTEST_MAIN(FileListTest)
#include "file_list_test.moc"

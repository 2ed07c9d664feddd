// Fills the file list with a folder of 200,000 entries and reports how long
// the fill with its first paint, a screenful of data() calls and a scroll to
// the end take. Run: QT_QPA_PLATFORM=offscreen build/src/ui/ui_file_list_bench
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "ui/filelist/right_list_ctrl.h"
#include "engine/fs/volume.h"

using namespace tessaly;
using namespace tessaly::ui;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  constexpr int kEntries = 200000;
  // The entries live in a mounted volume's tree, so the hidden id column costs what it costs in use.
  MountedVolume volume;
  volume.form = TreeForm::Cluster;
  volume.filter.generation = 2;
  ClusterNode folderRecord;
  folderRecord.flags = Directory;
  ClusterNode& folder = volume.context.clusterTree.Insert(0, folderRecord);
  for (int i = 0; i < kEntries; ++i) {
    ClusterNode entry;
    entry.flags = i % 1000 == 0 ? Directory : (i % 7 == 0 ? DeletedFile : File);
    entry.name = u"file" + QString::number(i).toStdU16String() + (i % 3 ? u".jpg" : u".txt");
    entry.size = static_cast<uint64_t>(i) * 3;
    entry.modifyDate = (45 << 9) | (6 << 5) | 15;
    entry.filterMark = 2;
    folder.children.push_back(&volume.context.clusterTree.Insert(static_cast<uint32_t>(i) + 1, entry));
  }

  CTessalyRightListCtrl list;
  list.resize(900, 600);
  FileListModel* model = list.Model();
  QElapsedTimer timer;
  timer.start();
  model->Fill(volume, NodeRef(&folder));
  list.show();
  QCoreApplication::processEvents();
  const qint64 fillMs = timer.elapsed();

  timer.restart();
  for (int pass = 0; pass < 20; ++pass)
    for (int row = 100000; row < 100050; ++row)
      for (int column = 0; column < kFileListColumns; ++column)
        for (int role : {int(Qt::DisplayRole), int(Qt::DecorationRole), int(Qt::ForegroundRole)})
          model->index(row, column).data(role);
  const qint64 dataMs = timer.elapsed();

  timer.restart();
  list.SelectRow(model->rowCount() - 1);
  QCoreApplication::processEvents();
  const qint64 scrollMs = timer.elapsed();

  std::printf("file list of %d entries: fill + first paint %lld ms, 1000 screenful data() passes %lld ms, "
              "scroll to end %lld ms\n",
              kEntries, static_cast<long long>(fillMs), static_cast<long long>(dataMs),
              static_cast<long long>(scrollMs));
  // The figures count only when the list held every entry.
  if (model->rowCount() != kEntries) {
    std::fprintf(stderr, "the file list shows %d rows of the folder's %d entries\n", model->rowCount(), kEntries);
    return 1;
  }
  std::printf("RESULT desktop file list: fill a folder of 200,000 entries and paint it; scroll to the end"
              "|%lld ms; %lld ms|-|-|-\n",
              static_cast<long long>(fillMs), static_cast<long long>(scrollMs));
  return 0;
}

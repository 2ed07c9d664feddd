// The desktop program against the command line on one volume, in one run:
//  1. mount: the engine's mount alone (MountVolume, no windows) against the
//     desktop program's analysis of a partition tab, from the tab's opening
//     to the directory tree and the file list shown;
//  2. save: every file of the volume saved by `tessaly --quiet save IMAGE
//     PART --to OUT1` against the desktop program saving its checked top
//     folders into OUT2 (the save dialog answered in code), each into a fresh
//     folder.
// The windows are the real ones (CMainFrame with its log pane, the partition
// tab, the save-progress window), shown on Qt's offscreen platform.
//
//   ui_save_driver IMAGE TESSALY [PART] [OUT_ROOT] [RUNS]
//
// IMAGE is made by bench/make_ntfs_many_files.sh (bench/ui/ui_vs_cli.sh does
// both). Defaults: PART "#0", OUT_ROOT /dev/shm, RUNS 3 (the best run counts).
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>

#include "engine/device/enumerate.h"
#include "engine/fs/volume.h"
#include "ui/controls/tree_list_ctrl.h"
#include "ui/filelist/right_list_ctrl.h"
#include "ui/frame/child_frame.h"
#include "ui/commands/command_ids.h"
#include "ui/frame/main_frame.h"
#include "ui/partition/directory_tree_ctrl.h"
#include "ui/partition/partition_actions.h"

using namespace tessaly;
using namespace tessaly::ui;

namespace {

constexpr int kWaitMs = 30 * 60 * 1000;

double Seconds(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e9; }

int CountFiles(const QString& folder) {
  int files = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++files;
  }
  return files;
}

// Reads the image once so that every timed run finds it in the page cache.
void WarmUp(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  while (!file.read(8 << 20).isEmpty()) {
  }
}

PartitionInfo* FindPartition(DeviceInfo& device, const QString& part) {
  if (device.partitions.empty()) return nullptr;
  if (part.startsWith('#')) {
    bool ok = false;
    const int index = part.mid(1).toInt(&ok);
    if (!ok || index < 0 || static_cast<size_t>(index) >= device.partitions.size()) return nullptr;
    auto it = device.partitions.begin();
    std::advance(it, index);
    return &*it;
  }
  for (PartitionInfo& p : device.partitions)
    if (QString::fromStdString(p.name) == part) return &p;
  return nullptr;
}

// Processes events until `done` holds; false on timeout.
template <class Done>
bool RunUntil(Done done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > kWaitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: ui_save_driver IMAGE TESSALY [PART] [OUT_ROOT] [RUNS]\n");
    return 2;
  }
  const QString image = args[1];
  const QString tessaly = args[2];
  const QString part = args.size() > 3 ? args[3] : QString("#0");
  const QString outRoot = args.size() > 4 ? args[4] : QString("/dev/shm");
  const int runs = args.size() > 5 ? std::max(1, args[5].toInt()) : 3;
  WarmUp(image);

  // 1. The engine's mount alone.
  DeviceList devices;
  if (!OpenImageFile(image.toStdString(), devices)) {
    std::fprintf(stderr, "cannot open %s\n", qPrintable(image));
    return 1;
  }
  PartitionInfo* enginePartition = FindPartition(devices.front(), part);
  if (enginePartition == nullptr) {
    std::fprintf(stderr, "no partition %s on %s\n", qPrintable(part), qPrintable(image));
    return 1;
  }
  double engineMount = std::numeric_limits<double>::max();
  for (int run = 0; run < runs; ++run) {
    MountedVolume volume;
    volume.context.device = &devices.front();
    volume.context.partition = enginePartition;
    QElapsedTimer timer;
    timer.start();
    if (MountVolume(volume) != MountStatus::Done) {
      std::fprintf(stderr, "the engine's mount failed\n");
      return 1;
    }
    engineMount = std::min(engineMount, Seconds(timer));
  }

  // The desktop program: main window, image opened, one partition tab.
  CMainFrame frame(DeviceList{});
  frame.resize(1200, 800);
  frame.show();
  frame.OpenImageFiles({image});
  if (frame.Devices().empty()) {
    std::fprintf(stderr, "the desktop program did not open %s\n", qPrintable(image));
    return 1;
  }
  DeviceInfo& device = frame.Devices().front();
  PartitionInfo* partition = FindPartition(device, part);
  if (partition == nullptr) return 1;

  double desktopMount = std::numeric_limits<double>::max();
  CChildFrame* tab = nullptr;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    if (tab == nullptr)
      tab = frame.OpenPartitionTab(QString::fromStdString(partition->name), &device, partition);
    else
      tab->Actions()->Reload();
    CDirectoryTreeCtrl* tree = tab->DirectoryTree();
    FileListModel* list = tab->FileList()->Model();
    // Shown: the analysis has ended and its tree and the first folder's entries are in the panes.
    const bool shown = RunUntil([&] {
      TreeItem root = tree->GetRootItem();
      return TaskRunning.load() == 0 && tab->Actions()->Mounted().mounted && root != nullptr &&
             tree->GetChildItem(root) != nullptr && list->rowCount() > 0;
    });
    if (!shown) {
      std::fprintf(stderr, "the tree was not shown\n");
      return 1;
    }
    desktopMount = std::min(desktopMount, Seconds(timer));
    TaskRunner::WaitUntilIdle(kWaitMs);
  }

  // 2. Saving.
  QTemporaryDir out(outRoot + "/tessaly-ui-bench.XXXXXX");
  if (!out.isValid()) return 1;
  double cliSave = std::numeric_limits<double>::max();
  double desktopSave = std::numeric_limits<double>::max();
  int cliFiles = 0;
  int desktopFiles = 0;
  CPartitionActions* actions = tab->Actions();
  for (int run = 0; run < runs; ++run) {
    const QString cliOut = out.filePath("cli");
    const QString desktopOut = out.filePath("desktop");
    QDir(cliOut).removeRecursively();
    QDir(desktopOut).removeRecursively();
    QDir().mkpath(cliOut);
    QDir().mkpath(desktopOut);

    QElapsedTimer timer;
    timer.start();
    QProcess cli;
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.start(tessaly, {"--quiet", "save", image, part, "--to", cliOut});
    if (!cli.waitForFinished(kWaitMs) || cli.exitStatus() != QProcess::NormalExit ||
        (cli.exitCode() != 0 && cli.exitCode() != 3)) {
      std::fprintf(stderr, "tessaly save failed (exit %d)\n", cli.exitCode());
      return 1;
    }
    cliSave = std::min(cliSave, Seconds(timer));

    actions->SetSaveDialog([&](uint8_t* bits, QString* folder) {
      *bits = 0;  // "同名-重命名", "损坏名称-修复": as the command line saves
      *folder = desktopOut;
      return true;
    });
    actions->CheckAll(1);  // "全选"
    timer.restart();
    actions->RunPartitionCommand(kCmdTreeSaveChecked);
    if (!TaskRunner::WaitUntilIdle(kWaitMs)) {
      std::fprintf(stderr, "the desktop save did not end\n");
      return 1;
    }
    QCoreApplication::processEvents();
    desktopSave = std::min(desktopSave, Seconds(timer));
    cliFiles = CountFiles(cliOut);
    desktopFiles = CountFiles(desktopOut);
  }

  std::printf("volume: %s %s, best of %d runs\n", qPrintable(image), qPrintable(part), runs);
  std::printf("mount: engine %.3f s, desktop program (tab opened to tree shown) %.3f s; the tree shows %.3f s "
              "after the engine's mount time (goal <= 1 s)\n",
              engineMount, desktopMount, desktopMount - engineMount);
  std::printf("save: tessaly save %.3f s (%d files), desktop program %.3f s (%d files)\n", cliSave, cliFiles,
              desktopSave, desktopFiles);
  std::printf("ratio desktop save / tessaly save: %.2f (goal <= 1.50)\n", desktopSave / cliSave);
  // The work checked: both saved every file.
  if (cliFiles <= 0 || desktopFiles != cliFiles) {
    std::fprintf(stderr, "the desktop program saved %d files, tessaly save %d\n", desktopFiles, cliFiles);
    return 1;
  }
  std::printf("RESULT desktop program: tree shown after the engine's mount ends (engine mount as peer)|%.3f s later|%.3f s|-|<= 1 s later\n",
              desktopMount - engineMount, engineMount);
  std::printf("RESULT desktop program: save %d files vs tessaly save|%.3f s|%.3f s|%.2f|<= 1.5\n", cliFiles, desktopSave,
              cliSave, desktopSave / cliSave);
  return 0;
}

// COutputWnd: the dockable log pane "输出" holding the colour list
// TFColorListCtrl. Every message of the system to the operator is one row:
// source, local time and text, coloured by level.
#pragma once

#include <QDockWidget>
#include <QTableWidget>

#include <functional>
#include <string>
#include <vector>

#include "engine/device/device_info.h"

#include "ui/task/gui_sink.h"

class QMenu;

namespace tessaly::ui {

// A report-style list whose rows carry a text and background colour.
class TFColorListCtrl : public QTableWidget {
  Q_OBJECT
 public:
  explicit TFColorListCtrl(QWidget* parent = nullptr);
  void SetRowColors(int row, const QColor& text, const QColor& background);

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

constexpr int kLogLineLimit = 2000;  // the log empties itself when it reaches this many rows

class COutputWnd : public QDockWidget, public MessageWindow {
  Q_OBJECT
 public:
  explicit COutputWnd(QWidget* parent = nullptr);

  intptr_t HandleMessage(uint32_t message, uintptr_t wParam, uintptr_t lParam) override;
  void BeginBatch() override { batching_ = true; }
  void EndBatch() override;

  void AddLine(const QString& source, const QString& message, int level);
  void Clear();
  // Writes every row as "%s\t%s\t%s\r\n" in UTF-16LE after a byte-order mark,
  // through the engine's output check: never onto a device being read (see
  // SetSources), never through a link or into anything but a regular file,
  // and an existing file only with `replace`. False, with *why, when the
  // file cannot be created (nothing is written then).
  bool SaveTo(const QString& path, bool replace = true, QString* why = nullptr) const;
  // The paths of the devices being read, asked for at every save.
  void SetSources(std::function<std::vector<std::string>()> sources) { sources_ = std::move(sources); }

  TFColorListCtrl* List() const { return list_; }
  int LineCount() const { return lineCount_; }
  // The row menu ("清除日志", "保存日志"), or nullptr when no row is selected.
  QMenu* MakeContextMenu();

 private:
  void ShowContextMenu(const QPoint& pos);
  void SaveWithDialog();

  TFColorListCtrl* list_;
  std::function<std::vector<std::string>()> sources_;
  int lineCount_ = 0;
  bool batching_ = false;  // lines come in a batch: scroll once, at its end
};

QColor LogLevelColor(int level);  // invalid for levels outside 0..3

// The source paths of every device that has one of `openPartitions` (the
// devices the open partition tabs read).
std::vector<std::string> SourcesOfOpenPartitions(const tessaly::DeviceList& devices,
                                                 const std::vector<const tessaly::PartitionInfo*>& openPartitions);

}  // namespace tessaly::ui

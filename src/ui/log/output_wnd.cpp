/*
 * Shows the program's log as a coloured three-column table in a dock pane and saves it as a text
 * file. Entries arrive through HandleMessage or directly through AddLine, which adds the time,
 * colours the row and empties the table when the line limit is reached. lineCount_ mirrors the
 * number of table rows, so AddLine and Clear change both together. Saving passes the paths from
 * sources_ to the output checks before a file is created.
 */
#include "ui/log/output_wnd.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QResizeEvent>

#include <algorithm>

#include "engine/output/output_target.h"
#include "ui/commands/command_ids.h"
#include "ui/controls/text_colours.h"

namespace tessaly::ui {

QColor LogLevelColor(int level) {
  switch (level) {
    case 0: return QColor(0, 0, 0);
    case 1: return GreenText();
    case 2: return QColor(200, 65, 20);
    case 3: return RedText();
    // An unknown level gives an invalid colour, which AddLine replaces with black.
    default: return {};
  }
}

TFColorListCtrl::TFColorListCtrl(QWidget* parent) : QTableWidget(0, 3, parent) {
  setHorizontalHeaderLabels({"类型", "日期", "提示"});
  setShowGrid(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->setVisible(false);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setStretchLastSection(false);
  setContextMenuPolicy(Qt::CustomContextMenu);
}

void TFColorListCtrl::SetRowColors(int row, const QColor& text, const QColor& background) {
  for (int column = 0; column < columnCount(); ++column) {
    QTableWidgetItem* cell = item(row, column);
    // A cell without an item has nothing to colour, so rows must be filled before this is called.
    if (cell == nullptr) continue;
    cell->setForeground(text);
    cell->setBackground(background);
  }
}

void TFColorListCtrl::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  // The base class handles the resize first. The columns then take a quarter, a quarter and a
  // half: a width of 403 gives 100, 100 and 201, and rounding down keeps the sum within the
  // viewport.
  const int width = viewport()->width();
  setColumnWidth(0, width / 4);
  setColumnWidth(1, width / 4);
  setColumnWidth(2, width / 2);
}

COutputWnd::COutputWnd(QWidget* parent) : QDockWidget("输出", parent), list_(new TFColorListCtrl(this)) {
  setObjectName("OutputPane");
  setWidget(list_);
  // The pane's own docking menu is not offered; only the row menu is.
  setContextMenuPolicy(Qt::PreventContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, &COutputWnd::ShowContextMenu);
  AddLine("Devices", "Enumeration of devices", 0);
}

intptr_t COutputWnd::HandleMessage(uint32_t message, uintptr_t wParam, uintptr_t) {
  if (message == WM_TASK_LOG && wParam != 0) {
    // wParam carries the address of a LogEntry that must stay valid during this call. Its texts
    // are converted to new strings here, and the entry is neither kept nor deleted.
    const auto* entry = reinterpret_cast<const LogEntry*>(wParam);
    AddLine(QString::fromStdString(entry->source), QString::fromStdString(entry->message), entry->level);
  }
  return 0;
}

void COutputWnd::AddLine(const QString& source, const QString& message, int level) {
  const int row = lineCount_;
  list_->insertRow(row);
  // This is the time at which the line reaches the pane, not a time carried by the entry.
  const QString when = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
  list_->setItem(row, 0, new QTableWidgetItem(source));
  list_->setItem(row, 1, new QTableWidgetItem(when));
  list_->setItem(row, 2, new QTableWidgetItem(message));
  const QColor color = LogLevelColor(level);
  // The colours are set on the items, so this has to follow the three setItem calls.
  list_->SetRowColors(row, color.isValid() ? color : QColor(0, 0, 0), QColor(255, 255, 255));
  // The newest row is the last: the list ends with it wholly in view.
  if (!batching_) list_->scrollToBottom();
  // At the limit the whole table is emptied, including the line just added, and the next line
  // starts again at row 0.
  if (++lineCount_ >= kLogLineLimit) Clear();
}

void COutputWnd::EndBatch() {
  batching_ = false;
  // Lines added during the batch did not scroll, so one scroll here catches up for all of them.
  if (lineCount_ > 0) list_->scrollToBottom();
}

void COutputWnd::Clear() {
  list_->setRowCount(0);
  lineCount_ = 0;
}

bool COutputWnd::SaveTo(const QString& path, bool replace, QString* why) const {
  const std::string target = path.toStdString();
  // Without a sources_ callback the list is empty, and the checks below get no source paths to
  // compare with.
  const std::vector<std::string> sources = sources_ ? sources_() : std::vector<std::string>{};
  std::string reason;
  // The device being read may still hold what is to be recovered: the log is
  // an output like any other and never goes there.
  if (!OutputAllowed(target, sources, &reason)) {
    if (why) *why = QString::fromStdString(reason);
    return false;
  }
  const int handle = CreateOutputFile(target, sources, replace, &reason);
  if (handle < 0) {
    if (why) *why = QString::fromStdString(reason);
    return false;
  }
  // The text is written as UTF-16 with the low byte first, and FF FE is the byte order mark for
  // that. U+65E5 becomes E5 65; a character outside the basic plane is stored as its two surrogate
  // units.
  QByteArray bytes("\xFF\xFE", 2);
  auto append = [&bytes](const QString& text) {
    for (QChar c : text) {
      const char16_t unit = c.unicode();
      bytes.append(static_cast<char>(unit & 0xFF));
      bytes.append(static_cast<char>(unit >> 8));
    }
  };
  for (int row = 0; row < list_->rowCount(); ++row) {
    for (int column = 0; column < 3; ++column) {
      const QTableWidgetItem* cell = list_->item(row, column);
      append(cell ? cell->text() : QString());
      // Tabs follow the first two columns and a line end the third. A missing cell is written as
      // empty text, so the columns keep their places.
      append(column < 2 ? QStringLiteral("\t") : QStringLiteral("\r\n"));
    }
  }
  const bool written = WriteOutputFile(handle, bytes.constData(), static_cast<size_t>(bytes.size()), &reason);
  // The file is closed even after a failed write. In that case no reason pointer is passed, so the
  // write error is not replaced by one from closing.
  const bool closed = CloseOutputFile(handle, written ? &reason : nullptr);
  if ((!written || !closed) && why) *why = QString::fromStdString(reason);
  return written && closed;
}

QMenu* COutputWnd::MakeContextMenu() {
  // Without a selected row there is no menu, and callers must expect null.
  if (list_->selectionModel()->selectedRows().isEmpty()) return nullptr;
  auto* menu = new QMenu("LOG", this);
  menu->addAction("清除日志", this, &COutputWnd::Clear)->setData(kCmdClearLog);
  menu->addAction("保存日志", this, &COutputWnd::SaveWithDialog)->setData(kCmdSaveLog);
  return menu;
}

void COutputWnd::ShowContextMenu(const QPoint& pos) {
  QMenu* menu = MakeContextMenu();
  if (menu == nullptr) return;
  // popup() returns while the menu is still open, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(list_->viewport()->mapToGlobal(pos));
}

void COutputWnd::SaveWithDialog() {
  QFileDialog dialog(this, "保存日志", "tessaly.log", "Log Files (*.log);;All Files (*)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("log");
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // The operator asked for this file: say so when it cannot be written.
  const QString path = dialog.selectedFiles().first();
  // The dialog asked before overwriting, so an existing file is replaced.
  QString why;
  // The failure becomes a red line in the same log, so it can in turn trigger the clearing at the
  // line limit.
  if (!SaveTo(path, true, &why)) AddLine("error", QString("Save log: %1 failed: %2").arg(path, why), 3);
}

// Partitions are matched by address, not by content, so openPartitions must point into this very
// device list; pointers into a copy would match nothing.
std::vector<std::string> SourcesOfOpenPartitions(const DeviceList& devices,
                                                 const std::vector<const PartitionInfo*>& openPartitions) {
  std::vector<std::string> sources;
  for (const DeviceInfo& device : devices) {
    bool open = false;
    for (const PartitionInfo& p : device.partitions)
      open = open || std::find(openPartitions.begin(), openPartitions.end(), &p) != openPartitions.end();
    if (!open) continue;
    // One open partition brings in all source paths of its device, and a device with several open
    // ones still adds them once.
    for (std::string& path : SourcePaths(device)) sources.push_back(std::move(path));
  }
  return sources;
}

}  // namespace tessaly::ui

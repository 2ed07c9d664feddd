#include "ui/filelist/right_list_ctrl.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>

#include <algorithm>

#include "ui/commands/command_ids.h"

namespace tessaly::ui {

CTessalyRightListCtrl::CTessalyRightListCtrl(QWidget* parent) : QTreeView(parent), model_(new FileListModel(this)) {
  setObjectName("CTessalyRightListCtrl");
  setModel(model_);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);  // rows of one height: a huge folder lays out at once
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAllColumnsShowFocus(true);
  setTextElideMode(Qt::ElideMiddle);  // the tooltip has the whole name
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  const int widths[kFileListColumns] = {200, 100, 100, 100, 100, 0, 0};
  for (int column = 0; column < kFileListColumns; ++column) setColumnWidth(column, widths[column]);
  setColumnHidden(kColNodeId, true);  // data columns, never shown
  setColumnHidden(kColIsFile, true);
  // A click on a column header sorts by it: ascending, descending, then the
  // folder's own order again.
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(true);
  header()->setSortIndicator(-1, Qt::AscendingOrder);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
    int next = column;
    Qt::SortOrder order = Qt::AscendingOrder;
    if (model_->SortColumn() == column) {
      if (model_->SortOrder() == Qt::AscendingOrder)
        order = Qt::DescendingOrder;
      else
        next = -1;
    }
    model_->sort(next, order);
    header()->setSortIndicator(next, order);
  });
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { OpenRow(index.row()); });
}

void CTessalyRightListCtrl::OpenRow(int row) {
  const NodeRef node = model_->NodeAt(row);
  if (!node) return;
  if (model_->IsFolderRow(row))
    emit FolderOpened(node);
  else
    emit CommandRequested(kCmdListPreview);
}

void CTessalyRightListCtrl::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  // Sizes and times keep the width their texts need (never less than the
  // initial 100); the name takes what is left, never less than its initial
  // 200, so a window that grows shows longer names rather than wider times.
  const QFontMetrics metrics = fontMetrics();
  const int padding = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 12;
  const int timeWidth = std::max(100, metrics.horizontalAdvance("0000-00-00 00:00:00") + padding);
  const int sizeWidth = std::max(100, metrics.horizontalAdvance("0000.00 KB") + padding);
  const int nameWidth = std::max(200, viewport()->width() - sizeWidth - 3 * timeWidth);
  setColumnWidth(kColName, nameWidth);
  setColumnWidth(kColSize, sizeWidth);
  setColumnWidth(kColCreated, timeWidth);
  setColumnWidth(kColModified, timeWidth);
  setColumnWidth(kColAccessed, timeWidth);
}

int CTessalyRightListCtrl::SelectedRow() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

void CTessalyRightListCtrl::SelectRow(int row) {
  const QModelIndex index = model_->index(row, 0);
  setCurrentIndex(index);
  if (index.isValid()) scrollTo(index);
}

QMenu* CTessalyRightListCtrl::MakeContextMenu() {
  const int row = SelectedRow();
  if (row < 0) return nullptr;
  struct Entry {
    int id;
    const char* text;
  };
  static constexpr Entry kEntries[] = {{kCmdListSaveSelected, "单项保存"}, {kCmdListSaveChecked, "多项保存"},
                                       {kCmdListInfoSelected, "单选文件信息"}, {kCmdListInfoChecked, "多选文件信息"},
                                       {kCmdListHexView, "十六进制查看"}, {kCmdListPreview, "预览"}};
  auto* menu = new QMenu("RIGHT", this);
  // Folder rows offer neither the hex view nor the preview.
  const bool file = model_->data(model_->index(row, kColIsFile), Qt::DisplayRole).toString() != "0";
  for (const Entry& entry : kEntries) {
    QAction* action = menu->addAction(entry.text);
    action->setData(entry.id);
    if (entry.id == kCmdListHexView || entry.id == kCmdListPreview) action->setEnabled(file);
    const int id = entry.id;
    connect(action, &QAction::triggered, this, [this, id] { emit CommandRequested(id); });
  }
  return menu;
}

void CTessalyRightListCtrl::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
  if (!index.isValid()) return;
  setCurrentIndex(index);
  QMenu* menu = MakeContextMenu();
  if (menu == nullptr) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace tessaly::ui

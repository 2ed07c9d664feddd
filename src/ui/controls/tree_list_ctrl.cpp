/*
 * Joins a TreeListModel and a QTreeView into one control addressed by item handles. A handle is
 * the plain pointer to the model's node, so it dies with its row: once the row or an ancestor is
 * deleted, it must not be used again. Changes the view has to draw go through the model, which
 * sends the signals, while simple reads come straight from the node. Mouse releases and double
 * clicks pass through QTreeView first and then reach the hooks.
 */
#include "ui/controls/tree_list_ctrl.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace tessaly::ui {

CTessalyCtrlCtrl::CTessalyCtrlCtrl(QWidget* parent) : QTreeView(parent), model_(new TreeListModel(this)) {
  setModel(model_);
  setUniformRowHeights(true);  // keeps large folders cheap to lay out
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Double clicks are left to OnLButtonDblClk; otherwise the view would also open or close the
  // row.
  setExpandsOnDoubleClick(false);
  // Paths and names that differ at their end (RAID members in one folder)
  // stay told apart: the middle is cut, and the tooltip has the whole text.
  setTextElideMode(Qt::ElideMiddle);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
}

void CTessalyCtrlCtrl::SetStyle(uint32_t style) {
  style_ = style;
  // The check box bit is the one acted on here; the whole value is kept for GetStyle.
  // kStyleFileTree has it (the F in 0x37F77F9), kStyleDeviceTree has a 7 in that place and so does
  // not.
  model_->SetCheckBoxes((style & kStyleCheckBoxes) != 0);
}

int CTessalyCtrlCtrl::InsertColumn(const QString& header, int format) {
  const int column = model_->AddColumn(header, format);
  SetColumnWidth(column, 100);
  return column;
}

void CTessalyCtrlCtrl::SetColumnWidth(int column, int pixels) {
  if (column < 0 || column >= GetColumnCount()) return;
  model_->SetColumnWidthValue(column, pixels);
  if (pixels <= 0) {
    setColumnHidden(column, true);
  } else {
    setColumnHidden(column, false);
    setColumnWidth(column, pixels);
  }
}

int CTessalyCtrlCtrl::GetColumnWidth(int column) const {
  if (column < 0 || column >= GetColumnCount()) return 0;
  return isColumnHidden(column) ? 0 : columnWidth(column);
}

TreeItem CTessalyCtrlCtrl::InsertItem(const QString& text, TreeItem parent, uint32_t position) {
  // Any position other than kInsertFront appends, unknown values included.
  const int where = position == kInsertFront ? 0 : -1;
  return model_->Insert(parent, where, text);
}

TreeItem CTessalyCtrlCtrl::InsertItem(const QString& text, uint32_t topLevel, uint32_t position) {
  // A number other than kTreeTopLevel names no parent, so nothing is inserted. Top level is passed
  // on as a null parent, which the model takes as its hidden root.
  if (topLevel != kTreeTopLevel) return nullptr;
  return InsertItem(text, static_cast<TreeItem>(nullptr), position);
}

void CTessalyCtrlCtrl::SetItemText(TreeItem item, const QString& text, int column) {
  model_->SetText(item, column, text);
}

QString CTessalyCtrlCtrl::GetItemText(TreeItem item, int column) const {
  if (item == nullptr || column < 0 || column >= static_cast<int>(item->texts.size())) return {};
  return item->texts[column];
}

void CTessalyCtrlCtrl::SetItemData(TreeItem item, const QVariant& data) {
  // Needs no change signal: the model's data() does not serve this value, so nothing drawn depends
  // on it.
  if (item != nullptr) item->data = data;
}

QVariant CTessalyCtrlCtrl::GetItemData(TreeItem item) const { return item ? item->data : QVariant(); }

void CTessalyCtrlCtrl::SetItemTextColor(TreeItem item, const QColor& color) { model_->SetTextColor(item, color); }

QColor CTessalyCtrlCtrl::GetItemTextColor(TreeItem item) const { return item ? item->textColor : QColor(); }

void CTessalyCtrlCtrl::SetItemImage(TreeItem item, int normal, int selected, int expanded, int expandedSelected) {
  model_->SetImages(item, {normal, selected, expanded, expandedSelected});
}

int CTessalyCtrlCtrl::GetItemImage(TreeItem item) const { return item ? item->images[0] : -1; }

void CTessalyCtrlCtrl::DeleteItem(TreeItem item) { model_->Remove(item); }

void CTessalyCtrlCtrl::DeleteAllItems() { model_->Clear(); }

// Answers the first top-level row, or null in an empty tree, not the model's hidden root node.
TreeItem CTessalyCtrlCtrl::GetRootItem() const {
  const auto& top = model_->Root()->children;
  return top.empty() ? nullptr : top.front().get();
}

TreeItem CTessalyCtrlCtrl::GetChildItem(TreeItem item) const {
  if (item == nullptr || item->children.empty()) return nullptr;
  return item->children.front().get();
}

TreeItem CTessalyCtrlCtrl::GetParentItem(TreeItem item) const {
  // A top-level row answers null, which keeps the hidden root from being taken for a row.
  if (item == nullptr || item->parent == model_->Root()) return nullptr;
  return item->parent;
}

TreeItem CTessalyCtrlCtrl::GetNextSiblingItem(TreeItem item) const {
  if (item == nullptr || item->parent == nullptr) return nullptr;
  // RowOf renumbers the siblings first if an insertion or removal shifted them, so walking a long
  // list costs one renumbering and then a constant step per row.
  const int next = model_->RowOf(item) + 1;
  const auto& siblings = item->parent->children;
  return next < static_cast<int>(siblings.size()) ? siblings[next].get() : nullptr;
}

TreeItem CTessalyCtrlCtrl::GetNextItem(TreeItem item, uint32_t code) const {
  return code == kNextSibling ? GetNextSiblingItem(item) : nullptr;
}

bool CTessalyCtrlCtrl::ItemHasChildren(TreeItem item) const { return item != nullptr && !item->children.empty(); }

int CTessalyCtrlCtrl::GetChildCount(TreeItem item) const {
  // Here null means the top level and counts its rows, whereas GetChildItem answers null for null.
  return static_cast<int>((item ? item : model_->Root())->children.size());
}

TreeItem CTessalyCtrlCtrl::GetSelectedItem() const { return model_->NodeOf(currentIndex()); }

void CTessalyCtrlCtrl::SelectItem(TreeItem item) {
  const QModelIndex index = model_->IndexOf(item);
  if (!index.isValid()) {
    // Both must be reset: GetSelectedItem reads the current index, so clearing the selection alone
    // would still report the old row.
    clearSelection();
    setCurrentIndex({});
    return;
  }
  setCurrentIndex(index);
  scrollTo(index);
}

void CTessalyCtrlCtrl::Expand(TreeItem item) {
  const QModelIndex index = model_->IndexOf(item);
  if (index.isValid()) expand(index);
}

// The point is in viewport coordinates; a point below the last row gives an invalid index and so
// null.
TreeItem CTessalyCtrlCtrl::HitTest(const QPoint& point) const { return model_->NodeOf(indexAt(point)); }

void CTessalyCtrlCtrl::SetCheck(TreeItem item, int state) { model_->SetCheck(item, state); }

int CTessalyCtrlCtrl::GetCheck(TreeItem item) const { return item ? item->check : 0; }

void CTessalyCtrlCtrl::mouseReleaseEvent(QMouseEvent* event) {
  QTreeView::mouseReleaseEvent(event);
  // A scroll area's mouse events arrive in viewport coordinates, the ones HitTest expects, so a
  // hook can pass the point straight on.
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::LeftButton) OnLButtonUp(point);
  if (event->button() == Qt::RightButton) OnRButtonUp(point);
}

void CTessalyCtrlCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) OnLButtonDblClk(event->position().toPoint());
}

}  // namespace tessaly::ui

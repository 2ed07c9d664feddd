// CTessalyCtrlCtrl: the tree-list control the device tree, the directory tree,
// the properties list and the file list are built on. A tree with columns,
// per-row check boxes, text colours and images, offered through item handles
// in the manner of a classic tree control, over a TreeListModel and a view.
#pragma once

#include <QPoint>
#include <QTreeView>

#include <array>
#include <cstdint>
#include <vector>

#include "ui/controls/tree_list_model.h"

namespace tessaly::ui {

using TreeItem = TreeListNode*;  // nullptr = none

// Special parent and position values of InsertItem.
constexpr uint32_t kTreeTopLevel = 0xFFFF0001;  // parent: a top-level row
constexpr uint32_t kInsertLast = 0xFFFF0002;    // after the last sibling
// The position used for folders and partition-table rows. This control places
// such rows before their siblings, so a list walked from its last entry to its
// first comes out in its own order.
constexpr uint32_t kInsertFront = 0xFFFF0003;

// Style values of the device tree / properties list and of the directory tree
// / file list; the bit that differs turns the per-row check boxes on.
constexpr uint32_t kStyleDeviceTree = 0x37777F9;
constexpr uint32_t kStyleFileTree = 0x37F77F9;
constexpr uint32_t kStyleCheckBoxes = 0x00080000;

constexpr uint32_t kNextSibling = 1;  // GetNextItem code

class CTessalyCtrlCtrl : public QTreeView {
  Q_OBJECT
 public:
  explicit CTessalyCtrlCtrl(QWidget* parent = nullptr);

  void SetStyle(uint32_t style);
  uint32_t GetStyle() const { return style_; }

  int InsertColumn(const QString& header, int format = 1065285);
  void SetColumnWidth(int column, int pixels);  // 0 hides the column
  int GetColumnWidth(int column) const;
  int GetColumnCount() const { return model_->ColumnCount(); }
  void SetImageList(std::vector<QIcon> images) { model_->SetImageList(std::move(images)); }

  // `parent` is an item or kTreeTopLevel; `position` kInsertLast or kInsertFront.
  TreeItem InsertItem(const QString& text, TreeItem parent, uint32_t position = kInsertLast);
  TreeItem InsertItem(const QString& text, uint32_t topLevel, uint32_t position = kInsertLast);
  void SetItemText(TreeItem item, const QString& text, int column);
  QString GetItemText(TreeItem item, int column) const;
  // The row's item data: an engine handle (see ui/controls/row_handles.h).
  void SetItemData(TreeItem item, const QVariant& data);
  QVariant GetItemData(TreeItem item) const;
  void SetItemTextColor(TreeItem item, const QColor& color);
  QColor GetItemTextColor(TreeItem item) const;
  void SetItemImage(TreeItem item, int normal, int selected, int expanded, int expandedSelected);
  int GetItemImage(TreeItem item) const;
  void DeleteItem(TreeItem item);
  void DeleteAllItems();

  TreeItem GetRootItem() const;
  TreeItem GetChildItem(TreeItem item) const;
  TreeItem GetParentItem(TreeItem item) const;
  TreeItem GetNextSiblingItem(TreeItem item) const;
  TreeItem GetNextItem(TreeItem item, uint32_t code) const;
  bool ItemHasChildren(TreeItem item) const;
  int GetChildCount(TreeItem item) const;

  TreeItem GetSelectedItem() const;
  void SelectItem(TreeItem item);
  void Expand(TreeItem item);
  TreeItem HitTest(const QPoint& point) const;

  void SetCheck(TreeItem item, int state);
  int GetCheck(TreeItem item) const;

  TreeListModel* Model() const { return model_; }

 protected:
  // Hooks for the derived controls, called after the base handling (selection,
  // expansion, check boxes) has been done.
  virtual void OnLButtonUp(const QPoint&) {}
  virtual void OnRButtonUp(const QPoint&) {}
  virtual void OnLButtonDblClk(const QPoint&) {}

  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  TreeListModel* model_;
  uint32_t style_ = kStyleDeviceTree;
};

}  // namespace tessaly::ui

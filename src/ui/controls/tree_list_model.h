// The data behind a tree-list control: rows with per-column texts, a text
// colour, four image indices and a check state, arranged as a tree. It is a
// Qt item model so a view only ever touches the rows it draws; a folder of
// 200,000 entries costs its nodes and nothing more until it is shown.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QIcon>
#include <QString>
#include <QVariant>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace tessaly::ui {

struct TreeListNode {
  TreeListNode* parent = nullptr;
  // A deque so inserting at the front stays cheap for large folders.
  std::deque<std::unique_ptr<TreeListNode>> children;
  std::vector<QString> texts;
  QColor textColor;  // invalid = the view's default
  std::array<int, 4> images{-1, -1, -1, -1};
  int check = 0;      // 0 unchecked, 1 checked, 2 partly checked
  QVariant data;      // the engine handle the row stands for (item data)
  mutable int row = 0;  // index in parent->children, valid when the parent is not dirty
  mutable bool rowsDirty = false;  // children's `row` fields need renumbering
};

struct TreeListColumn {
  QString header;
  int format = 0;
  int width = 100;
};

class TreeListModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit TreeListModel(QObject* parent = nullptr);
  ~TreeListModel() override;

  TreeListNode* Root() { return &root_; }
  int AddColumn(const QString& header, int format);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  const TreeListColumn& Column(int i) const { return columns_[i]; }
  void SetColumnWidthValue(int column, int width);

  // Inserts a child of `parent` at `position` (0 = first, -1 = last).
  TreeListNode* Insert(TreeListNode* parent, int position, const QString& text);
  void Remove(TreeListNode* node);
  void Clear();

  void SetText(TreeListNode* node, int column, const QString& text);
  void SetTextColor(TreeListNode* node, const QColor& color);
  void SetImages(TreeListNode* node, const std::array<int, 4>& images);
  // Gives `state` to the node and every row below it, then recomputes the
  // state of each ancestor from its children.
  void SetCheck(TreeListNode* node, int state);
  // A control whose checks stand for something else takes them over: the
  // handler answers true when it handled the change (and shows the result
  // with ShowCheck); false lets the rows propagate as above.
  void SetCheckHandler(std::function<bool(TreeListNode*, int)> handler) { checkHandler_ = std::move(handler); }
  // Shows a state on one row only, nothing propagated.
  void ShowCheck(TreeListNode* node, int state);

  void SetImageList(std::vector<QIcon> images) { images_ = std::move(images); }
  void SetCheckBoxes(bool on) { checkBoxes_ = on; }

  QModelIndex IndexOf(const TreeListNode* node, int column = 0) const;
  TreeListNode* NodeOf(const QModelIndex& index) const;
  int RowOf(const TreeListNode* node) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  void EmitChildrenChanged(TreeListNode* node);

  TreeListNode root_;
  std::vector<TreeListColumn> columns_;
  std::vector<QIcon> images_;
  bool checkBoxes_ = false;
  std::function<bool(TreeListNode*, int)> checkHandler_;
};

}  // namespace tessaly::ui

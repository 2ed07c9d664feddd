/*
 * Keeps the rows as a tree of owned nodes under a hidden root and serves them to Qt views. A valid
 * index carries its node's pointer, so going from index to node needs no search; the way back
 * needs the node's row number, which is cached and renumbered only when asked for after a shift.
 * Structural changes run between the begin and end calls Qt requires, and the setters for row
 * contents finish with dataChanged. A check change may reach a whole subtree and its ancestors,
 * unless the installed handler takes it over.
 */
#include "ui/controls/tree_list_model.h"

#include <vector>

namespace tessaly::ui {

namespace {
// Frees a subtree without recursion: a chain of 100,000 nested rows would
// otherwise exhaust the stack in the nodes' destructors.
void DestroySubtree(std::unique_ptr<TreeListNode> top) {
  std::vector<std::unique_ptr<TreeListNode>> pending;
  pending.push_back(std::move(top));
  while (!pending.empty()) {
    std::unique_ptr<TreeListNode> node = std::move(pending.back());
    pending.pop_back();
    // Each node gives up its children before it is destroyed at the end of the pass, so its
    // destructor finds none to recurse into.
    for (auto& child : node->children) pending.push_back(std::move(child));
    node->children.clear();
  }
}

void DestroyChildren(TreeListNode& node) {
  for (auto& child : node.children) DestroySubtree(std::move(child));
  node.children.clear();
}
}  // namespace

TreeListModel::TreeListModel(QObject* parent) : QAbstractItemModel(parent) {}
// The root is a member whose own destructor would recurse through the rows, so they are freed
// beforehand.
TreeListModel::~TreeListModel() { DestroyChildren(root_); }

int TreeListModel::AddColumn(const QString& header, int format) {
  const int column = ColumnCount();
  beginInsertColumns({}, column, column);
  // Rows already present keep their texts as they are; data() shows an empty string for a column
  // they lack.
  columns_.push_back({header, format, 100});
  endInsertColumns();
  return column;
}

void TreeListModel::SetColumnWidthValue(int column, int width) {
  // Only records the number; the control sets the width in the view.
  if (column >= 0 && column < ColumnCount()) columns_[column].width = width;
}

int TreeListModel::RowOf(const TreeListNode* node) const {
  const TreeListNode* parent = node->parent;
  if (parent == nullptr) return 0;
  // Say A, B and C are each inserted at the front with no query between: the order is C, B, A and
  // all three still hold row 0. The first query numbers them 0, 1, 2 and clears the flag, and
  // later ones read the cached number.
  if (parent->rowsDirty) {
    int row = 0;
    for (const auto& child : parent->children) child->row = row++;
    parent->rowsDirty = false;
  }
  return node->row;
}

TreeListNode* TreeListModel::Insert(TreeListNode* parent, int position, const QString& text) {
  if (parent == nullptr) parent = &root_;
  const int count = static_cast<int>(parent->children.size());
  // Out-of-range positions append: with 3 children, both -1 and 7 give row 3.
  const int row = (position < 0 || position > count) ? count : position;
  auto node = std::make_unique<TreeListNode>();
  node->parent = parent;
  // At least one text is made even when there are no columns yet, because the next line writes to
  // the first.
  node->texts.assign(std::max(1, ColumnCount()), QString());
  node->texts[0] = text;
  node->row = row;
  TreeListNode* raw = node.get();
  beginInsertRows(IndexOf(parent), row, row);
  // Appending shifts no sibling and the new node already has its number, so the cached rows need
  // no renumbering; inserting before others does shift them.
  if (row == count) {
    parent->children.push_back(std::move(node));
  } else {
    parent->children.insert(parent->children.begin() + row, std::move(node));
    parent->rowsDirty = true;
  }
  endInsertRows();
  return raw;
}

void TreeListModel::Remove(TreeListNode* node) {
  if (node == nullptr || node == &root_ || node->parent == nullptr) return;
  TreeListNode* parent = node->parent;
  // Must be read before the erase, while the node still has its place among the siblings.
  const int row = RowOf(node);
  beginRemoveRows(IndexOf(parent), row, row);
  std::unique_ptr<TreeListNode> removed = std::move(parent->children[row]);
  parent->children.erase(parent->children.begin() + row);
  DestroySubtree(std::move(removed));
  // The size is already reduced here. Of 4 rows, removing row 3 leaves size 3, so nothing shifted;
  // removing row 1 leaves two rows with old numbers.
  if (row != static_cast<int>(parent->children.size())) parent->rowsDirty = true;
  endRemoveRows();
}

void TreeListModel::Clear() {
  beginResetModel();
  DestroyChildren(root_);
  // The root outlives its rows, and with no children left there is nothing to renumber.
  root_.rowsDirty = false;
  endResetModel();
}

void TreeListModel::SetText(TreeListNode* node, int column, const QString& text) {
  if (node == nullptr || column < 0) return;
  // A text may be set past the end of the row's texts: column 3 on a row with one text leaves 1
  // and 2 empty.
  if (static_cast<int>(node->texts.size()) <= column) node->texts.resize(column + 1);
  node->texts[column] = text;
  const QModelIndex index = IndexOf(node, column);
  emit dataChanged(index, index);
}

void TreeListModel::SetTextColor(TreeListNode* node, const QColor& color) {
  if (node == nullptr) return;
  node->textColor = color;
  emit dataChanged(IndexOf(node, 0), IndexOf(node, std::max(0, ColumnCount() - 1)));
}

void TreeListModel::SetImages(TreeListNode* node, const std::array<int, 4>& images) {
  if (node == nullptr) return;
  node->images = images;
  const QModelIndex index = IndexOf(node, 0);
  emit dataChanged(index, index);
}

void TreeListModel::EmitChildrenChanged(TreeListNode* node) {
  if (node->children.empty()) return;
  const QModelIndex parent = IndexOf(node);
  // One signal spans the first child to the last, so a large folder does not send one per row.
  // Column 0 suffices, as it holds the check boxes.
  emit dataChanged(index(0, 0, parent), index(static_cast<int>(node->children.size()) - 1, 0, parent),
                   {Qt::CheckStateRole});
}

// Does not call the handler, so a handler can use it without being entered again. It also takes
// state 2 as given, which SetCheck does not.
void TreeListModel::ShowCheck(TreeListNode* node, int state) {
  if (node == nullptr || node == &root_ || node->check == state) return;
  node->check = state;
  const QModelIndex self = IndexOf(node);
  emit dataChanged(self, self, {Qt::CheckStateRole});
}

void TreeListModel::SetCheck(TreeListNode* node, int state) {
  if (node == nullptr || node == &root_) return;
  // Partly checked is computed from children and cannot be requested: a 2 passed in becomes 0.
  if (state != 1) state = 0;
  // The handler is asked before anything changes; if it answers true, no state is altered here.
  if (checkHandler_ && checkHandler_(node, state)) return;
  node->check = state;
  const QModelIndex self = IndexOf(node);
  emit dataChanged(self, self, {Qt::CheckStateRole});
  // Every row below takes the same state; an explicit stack keeps deep trees
  // off the call stack.
  std::vector<TreeListNode*> pending{node};
  while (!pending.empty()) {
    TreeListNode* current = pending.back();
    pending.pop_back();
    for (auto& child : current->children) {
      child->check = state;
      // Leaves are not queued, since they have no children to visit.
      if (!child->children.empty()) pending.push_back(child.get());
    }
    EmitChildrenChanged(current);
  }
  for (TreeListNode* up = node->parent; up != nullptr && up != &root_; up = up->parent) {
    bool anyChecked = false, anyUnchecked = false;
    for (const auto& child : up->children) {
      if (child->check != 0) anyChecked = true;
      // A partly checked child (2) sets both flags at once, so its parent becomes 2 as well.
      // Children 1, 1, 0 give 2; 1, 1 give 1; 0, 0 give 0.
      if (child->check != 1) anyUnchecked = true;
      if (anyChecked && anyUnchecked) break;
    }
    const int next = anyChecked && anyUnchecked ? 2 : (anyChecked ? 1 : 0);
    if (next == up->check) break;  // nothing above changes either
    up->check = next;
    const QModelIndex index = IndexOf(up);
    emit dataChanged(index, index, {Qt::CheckStateRole});
  }
}

QModelIndex TreeListModel::IndexOf(const TreeListNode* node, int column) const {
  // The hidden root maps to the invalid index, which is how Qt names the parent of top-level rows.
  if (node == nullptr || node == &root_ || node->parent == nullptr) return {};
  return createIndex(RowOf(node), column, const_cast<TreeListNode*>(node));
}

TreeListNode* TreeListModel::NodeOf(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  return static_cast<TreeListNode*>(index.internalPointer());
}

QModelIndex TreeListModel::index(int row, int column, const QModelIndex& parent) const {
  const TreeListNode* p = parent.isValid() ? NodeOf(parent) : &root_;
  if (row < 0 || column < 0 || column >= ColumnCount() || row >= static_cast<int>(p->children.size()))
    return {};
  return createIndex(row, column, p->children[row].get());
}

QModelIndex TreeListModel::parent(const QModelIndex& child) const {
  const TreeListNode* node = NodeOf(child);
  if (node == nullptr || node->parent == nullptr || node->parent == &root_) return {};
  return IndexOf(node->parent);
}

int TreeListModel::rowCount(const QModelIndex& parent) const {
  // By Qt's convention for trees, children hang from column 0 only.
  if (parent.isValid() && parent.column() != 0) return 0;
  const TreeListNode* p = parent.isValid() ? NodeOf(parent) : &root_;
  return static_cast<int>(p->children.size());
}

int TreeListModel::columnCount(const QModelIndex&) const { return ColumnCount(); }

QVariant TreeListModel::data(const QModelIndex& index, int role) const {
  const TreeListNode* node = NodeOf(index);
  if (node == nullptr) return {};
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      return column < static_cast<int>(node->texts.size()) ? node->texts[column] : QString();
    case Qt::ToolTipRole: {
      const QString text = column < static_cast<int>(node->texts.size()) ? node->texts[column] : QString();
      return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Qt::ForegroundRole:
      return node->textColor.isValid() ? QVariant(node->textColor) : QVariant();
    case Qt::DecorationRole: {
      const int image = node->images[0];
      // Of the four images only the first is drawn, whatever the row's selected or expanded state;
      // the default of -1 draws none.
      if (column == 0 && image >= 0 && image < static_cast<int>(images_.size())) return images_[image];
      return {};
    }
    case Qt::CheckStateRole:
      // An invalid value, unlike Unchecked, makes the view draw no box at all.
      if (column != 0 || !checkBoxes_) return {};
      return node->check == 1 ? Qt::Checked : (node->check == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
    default:
      return {};
  }
}

bool TreeListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TreeListNode* node = NodeOf(index);
  if (node == nullptr || role != Qt::CheckStateRole || !checkBoxes_) return false;
  // A click on a partly checked row checks it fully.
  const auto state = static_cast<Qt::CheckState>(value.toInt());
  // Clicks go through SetCheck, so the handler and the propagation apply just as for calls from
  // code.
  SetCheck(node, state == Qt::Unchecked ? 0 : 1);
  return true;
}

Qt::ItemFlags TreeListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Without this flag the view's delegate would not turn clicks on the box into setData calls.
  if (checkBoxes_ && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TreeListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount())
    return columns_[section].header;
  return {};
}

}  // namespace tessaly::ui

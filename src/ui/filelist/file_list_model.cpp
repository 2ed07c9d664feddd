/*
 * Presents one folder of a mounted volume as a flat, sortable table with a check box on each name.
 * Filling takes the shown children, groups folders before files, applies the remembered sort and
 * resets the views; texts and icons are then derived from the node whenever data() is asked.
 * Checks have two homes: the shared check set, addressed by the folder chain, when one was
 * supplied, otherwise a flag in the row. Reading and writing both choose between them by whether
 * the check set pointer is null.
 */
#include "ui/filelist/file_list_model.h"

#include <QApplication>
#include <QColor>
#include <QMimeDatabase>
#include <QStyle>

#include <algorithm>

#include "ui/controls/name_text.h"
#include "ui/controls/text_colours.h"

namespace tessaly::ui {

namespace {
// Indexed by FileListColumn, so the order must match that enum.
const char* const kHeaders[kFileListColumns] = {"文件名称", "大小",     "创建时间", "修改时间",
                                                "最后访问时间", "VALIDVAL", "VALIDVAL"};

QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

void FileListModel::Fill(MountedVolume& volume, NodeRef folder, CheckSet* checks, NodeChain chain) {
  // The shorter Fill drops the check set and the chain, so both must be assigned after it, not
  // before.
  Fill(volume, folder);
  checks_ = folder ? checks : nullptr;
  chain_ = folder ? std::move(chain) : NodeChain();
}

// The sort column and direction are not reset here, which is how the chosen order carries over to
// the next folder.
void FileListModel::Fill(MountedVolume& volume, NodeRef folder) {
  beginResetModel();
  rows_.clear();
  checks_ = nullptr;
  chain_.clear();
  volume_ = &volume;
  if (folder) {
    const std::vector<NodeRef> shown = ShownChildren(volume, folder);
    // The natural position is the row count before the push. Children a.txt, Docs (a folder),
    // b.txt become Docs 0, a.txt 1, b.txt 2.
    rows_.reserve(shown.size());
    // Folders come first, both groups in the folder's own child order.
    for (bool folders : {true, false})
      for (const NodeRef& node : shown)
        if (node.IsDirectory() == folders) rows_.push_back({node, node.Kind(), 0, static_cast<uint32_t>(rows_.size())});
  }
  // Sorting inside the reset means the views need no separate layout signal.
  SortRows();
  endResetModel();
}

void FileListModel::sort(int column, Qt::SortOrder order) {
  if (column >= kColNodeId) return;  // the hidden data columns are not an order
  emit layoutAboutToBeChanged();
  // Stored even when there are no rows, so that a later Fill can use it.
  sortColumn_ = column;
  sortOrder_ = order;
  SortRows();
  emit layoutChanged();
}

// Only reorders rows_; the caller must surround it with the model's reset or layout signals.
void FileListModel::SortRows() {
  if (rows_.empty()) return;
  // Since natural positions were given after grouping, this also puts folders first. The direction
  // is ignored.
  if (sortColumn_ < 0) {
    std::sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.natural < b.natural; });
    return;
  }
  const int column = sortColumn_;
  const bool descending = sortOrder_ == Qt::DescendingOrder;
  // Keys made once per row, not once per comparison.
  struct Keyed {
    bool folder;
    QString text;
    uint64_t size;
    size_t index;
  };
  std::vector<Keyed> keys;
  keys.reserve(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    // For the size column the text stays empty, because the comparison uses the number instead.
    keys.push_back({IsDirectoryKind(row.kind), column == kColSize ? QString() : Text(row, column).toCaseFolded(),
                    row.node.Size(), i});
  }
  // Stable, so equal keys keep the order they had before: sorting by name and then by size leaves
  // files of equal size in name order.
  std::stable_sort(keys.begin(), keys.end(), [&](const Keyed& a, const Keyed& b) {
    // Decided before the direction is applied, so a descending sort does not move files above
    // folders.
    if (a.folder != b.folder) return a.folder;
    // For sizes 10 and 9, c is 1, so 10 goes first only when descending. As text, "10" would have
    // come before "9".
    const int c = column == kColSize ? (a.size < b.size ? -1 : (a.size > b.size ? 1 : 0)) : a.text.compare(b.text);
    return descending ? c > 0 : c < 0;
  });
  // The keys hold indexes into the old order, so rows_ must stay untouched until the whole copy is
  // built.
  std::vector<Row> sorted;
  sorted.reserve(rows_.size());
  for (const Keyed& key : keys) sorted.push_back(rows_[key.index]);
  rows_ = std::move(sorted);
}

// volume_ keeps its old value, but it is only read for the text of a row, and no rows are left.
void FileListModel::Clear() {
  beginResetModel();
  rows_.clear();
  checks_ = nullptr;
  chain_.clear();
  endResetModel();
}

void FileListModel::RefreshChecks() {
  // With no rows the last index would be row -1, hence the check.
  if (!rows_.empty()) emit dataChanged(index(0, kColName), index(rowCount() - 1, kColName), {Qt::CheckStateRole});
}

NodeRef FileListModel::NodeAt(int row) const { return row >= 0 && row < rowCount() ? rows_[row].node : NodeRef(); }

uint8_t FileListModel::KindAt(int row) const { return row >= 0 && row < rowCount() ? rows_[row].kind : 0; }

bool FileListModel::IsFolderRow(int row) const { return IsDirectoryKind(KindAt(row)); }

QString FileListModel::NameAt(int row) const {
  return row >= 0 && row < rowCount() ? Text(rows_[row], kColName) : QString();
}

// State 2 can only come from the check set; a row's own flag is 0 or 1.
int FileListModel::CheckAt(int row) const {
  if (row < 0 || row >= rowCount()) return 0;
  return checks_ != nullptr ? checks_->StateOf(chain_, rows_[row].node) : rows_[row].check;
}

// Any state other than 1 clears the check, including 2.
void FileListModel::SetCheckAt(int row, int state) {
  if (row < 0 || row >= rowCount()) return;
  if (checks_ != nullptr) {
    checks_->Set(chain_, rows_[row].node, state == 1);
    RefreshChecks();  // a folder row may have turned partly checked, or back
    emit ChecksChanged();
    return;
  }
  rows_[row].check = state == 1 ? 1 : 0;
  const QModelIndex cell = index(row, kColName);
  emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

void FileListModel::SetAllChecks(int state) {
  if (checks_ != nullptr && !chain_.empty()) {
    // Every row of the folder is the folder itself.
    NodeChain above(chain_.begin(), chain_.end() - 1);
    // For a chain of A then B, this sets B beneath the chain holding just A, one entry instead of
    // one for each row.
    checks_->Set(above, chain_.back(), state == 1);
    RefreshChecks();
    emit ChecksChanged();
    return;
  }
  for (Row& row : rows_) row.check = state == 1 ? 1 : 0;
  RefreshChecks();
}

// Goes through CheckAt, so it works for both homes of the checks. Partly checked folders (state 2)
// are left out.
std::vector<int> FileListModel::CheckedRows() const {
  std::vector<int> checked;
  for (int row = 0; row < rowCount(); ++row)
    if (CheckAt(row) == 1) checked.push_back(row);
  return checked;
}

int FileListModel::RowOfNode(NodeRef node) const {
  for (int row = 0; row < rowCount(); ++row)
    if (rows_[row].node == node) return row;
  return -1;
}

int FileListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kFileListColumns; }

// Serves both the display and the sort keys, so times are ordered by exactly the text shown.
QString FileListModel::Text(const Row& row, int column) const {
  switch (column) {
    case kColName: return NameText(row.node.Name());
    case kColSize:
      // NTFS sizes print signed ("%I64d"), the others unsigned.
      if (row.node.Form() == TreeForm::Record) return QString::number(static_cast<qint64>(row.node.Size()));
      // A size with all 64 bits set prints here as 18446744073709551615, but as -1 in the signed
      // branch above.
      return QString::number(static_cast<quint64>(row.node.Size()));
    case kColCreated: return Q(NodeTimeText(row.node, NodeTime::Created));
    case kColModified: return Q(NodeTimeText(row.node, NodeTime::Modified));
    case kColAccessed: return Q(NodeTimeText(row.node, NodeTime::Accessed));
    case kColNodeId: {
      // UINT64_MAX stands for no id and gives an empty cell.
      const uint64_t id = volume_ != nullptr ? NodeId(*volume_, row.node) : UINT64_MAX;
      return id == UINT64_MAX ? QString() : QString::number(static_cast<quint64>(id));
    }
    case kColIsFile: return IsDirectoryKind(row.kind) ? "0" : "1";
    default: return {};
  }
}

QIcon FileListModel::IconFor(const Row& row) const {
  QStyle* style = QApplication::style();
  if (IsDirectoryKind(row.kind)) {
    static const QIcon folder = QIcon::fromTheme("folder", style->standardIcon(QStyle::SP_DirIcon));
    return folder;
  }
  // By the name alone: the file is never looked at, it is on the source device.
  const QString name = Text(row, kColName);
  const qsizetype dot = name.lastIndexOf('.');
  // "Photo.JPG" gives "jpg", so all files with that extension share one lookup; names without a
  // dot share the empty key.
  const QString key = dot < 0 ? QString() : name.mid(dot + 1).toLower();
  auto it = iconCache_.constFind(key);
  if (it != iconCache_.constEnd()) return *it;
  static const QMimeDatabase database;
  const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName());
  // Falls back step by step, from the exact type's theme icon to the generic one and then to the
  // style's plain file icon, as a theme may lack the first two.
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  if (icon.isNull()) icon = style->standardIcon(QStyle::SP_FileIcon);
  iconCache_.insert(key, icon);
  return icon;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
      return Text(row, index.column());
    case Qt::ToolTipRole:
      // The whole name, also when the column cuts it; a carved file adds
      // where it starts on the device and where its size came from.
      if (index.column() != kColName) return QVariant();
      if (const CarvedNode* carved = row.node.Carved(); carved != nullptr && !carved->IsDirectory())
        return Text(row, kColName) + "\n" +
               QString::fromUtf8(carved->sizeFromStructure ? "偏移 %1 字节，大小由文件结构得出"
                                                           : "偏移 %1 字节，大小至下一个文件为止")
                   .arg(static_cast<quint64>(carved->offset));
      return Text(row, index.column());
    case Qt::ForegroundRole:
      if (row.kind == DeletedDirectory || row.kind == DeletedFile) return RedText();
      return {};
    case Qt::DecorationRole:
      return index.column() == kColName ? QVariant(IconFor(row)) : QVariant();
    case Qt::CheckStateRole:
      if (index.column() != kColName) return {};
      // Asks CheckAt instead of the row flag, so a folder can show as partly checked when the
      // check set says so.
      switch (CheckAt(index.row())) {
        case 1: return Qt::Checked;
        case 2: return Qt::PartiallyChecked;
        default: return Qt::Unchecked;
      }
    case Qt::TextAlignmentRole:
      if (index.column() == kColSize) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != kColName) return false;
  // Only a full check counts as 1; a partly checked value clears the row. SetCheckAt sends the
  // change signals, so none are sent here.
  SetCheckAt(index.row(), static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked ? 1 : 0);
  return true;
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // Must agree with data() and setData(), which handle check states in the name column only.
  if (index.column() == kColName) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kFileListColumns)
    return QString(kHeaders[section]);
  return {};
}

}  // namespace tessaly::ui

// The file list's data: the children of one folder node of a mounted volume
// that carry the current filter mark, folders first, each with a check
// state. Each row keeps the node's handle; texts, colours and icons are made
// in data() for the rows a view draws, so a folder of 200,000 entries costs
// one small record per row.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>

#include <cstdint>
#include <vector>

#include "engine/fs/volume.h"
#include "ui/checks/check_set.h"

namespace tessaly::ui {

enum FileListColumn : int {
  kColName = 0,
  kColSize,
  kColCreated,
  kColModified,
  kColAccessed,
  kColNodeId,  // hidden: the node's stable id in its volume (NodeId)
  kColIsFile,  // hidden: "0" for a folder or deleted folder, "1" otherwise
  kFileListColumns
};

class FileListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit FileListModel(QObject* parent = nullptr);

  // Shows the children of `folder` that the volume shows (their filter mark
  // equals its generation). The volume and its tree must stay until Clear or
  // the next Fill.
  void Fill(MountedVolume& volume, NodeRef folder);
  // The same, with the rows' checks kept in the tab's check set: `chain` is
  // the folders from a top folder down to `folder` itself.
  void Fill(MountedVolume& volume, NodeRef folder, CheckSet* checks, NodeChain chain);
  void Clear();
  // The check set changed elsewhere: every row's check is drawn again.
  void RefreshChecks();

  NodeRef NodeAt(int row) const;  // null when out of range
  uint8_t KindAt(int row) const;
  bool IsFolderRow(int row) const;
  QString NameAt(int row) const;
  int CheckAt(int row) const;  // 0, 1, or 2 for a partly checked folder
  void SetCheckAt(int row, int state);
  void SetAllChecks(int state);
  std::vector<int> CheckedRows() const;  // rows with check state 1, in row order
  // The folder shown and its chain (empty when none or without a check set).
  const NodeChain& FolderChain() const { return chain_; }
  int RowOfNode(NodeRef node) const;  // -1 when not shown

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Folders stay first; within each group the rows follow the column (names
  // ignoring case, sizes by number, times by their text). Column -1 keeps the
  // folder's own order. The order holds for the folders shown after it.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  int SortColumn() const { return sortColumn_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }

 signals:
  // A row's check was changed here, in the tab's check set.
  void ChecksChanged();

 private:
  struct Row {
    NodeRef node;
    uint8_t kind;
    uint8_t check;
    uint32_t natural;  // position in the folder's own order (folders first)
  };
  QString Text(const Row& row, int column) const;
  void SortRows();
  QIcon IconFor(const Row& row) const;

  std::vector<Row> rows_;
  MountedVolume* volume_ = nullptr;
  CheckSet* checks_ = nullptr;
  NodeChain chain_;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  mutable QHash<QString, QIcon> iconCache_;  // by lower-case extension
};

}  // namespace tessaly::ui

// The file list's data: the children of one folder node of a mounted tree
// that carry the current filter mark, folders first, each with a check
// state. Texts, colours and icons are made in data() for the rows a view
// draws, so a folder of 200,000 entries costs one small record per row.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>

#include <cstdint>
#include <vector>

#include "engine/fs/file_tree.h"

namespace tessaly::ui {

enum FileListColumn : int {
  kColName = 0,
  kColSize,
  kColCreated,
  kColModified,
  kColAccessed,
  kColNodeId,  // hidden: the node's identity
  kColIsFile,  // hidden: "0" for a folder or deleted folder, "1" otherwise
  kFileListColumns
};

class FileListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit FileListModel(QObject* parent = nullptr);

  // Shows the children of `folder` (a RecordNode when `recordTree`, else a
  // ClusterNode) whose filter mark equals `generation`. The node must stay
  // alive until Clear or the next Fill.
  void Fill(const void* folder, bool recordTree, uint32_t generation);
  void Clear();

  const void* NodeAt(int row) const;
  uint8_t KindAt(int row) const;
  bool IsFolderRow(int row) const;
  QString NameAt(int row) const;
  int CheckAt(int row) const;
  void SetCheckAt(int row, int state);
  void SetAllChecks(int state);
  std::vector<int> CheckedRows() const;  // rows with check state 1, in row order
  int RowOfNode(const void* node) const;  // -1 when not shown

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct Row {
    const void* node;
    uint8_t kind;
    uint8_t check;
  };
  QString Text(const Row& row, int column) const;
  QIcon IconFor(const Row& row) const;

  std::vector<Row> rows_;
  bool recordTree_ = false;
  mutable QHash<QString, QIcon> iconCache_;  // by lower-case extension
};

}  // namespace tessaly::ui

// CFileTypeDlg "文件类型": which content types the carver looks for. A tree of
// the four groups of the signature table and the extended group, with
// three-state check boxes; a click gives its new state to every row below
// and each group shows whether its types agree.
#pragma once

#include <QDialog>

#include "engine/device/file_types.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessaly::ui {

class CFileTypeDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CFileTypeDlg(QWidget* parent = nullptr);

  // One flag per type row of the table that is checked (the others 0).
  FileTypeSelection Selection() const;
  // The same for every type row, the extended group's included.
  CarvedTypeSelection CarvedSelection() const;
  // True when a row of the extended group is checked: the extended set is on.
  bool Extended() const;
  QTreeWidget* Tree() const { return tree_; }
  QTreeWidgetItem* Row(const QString& text) const;  // a group or type row by its text
  void CheckAll(bool checked);                       // "全选" / "全不选"
  QPushButton* OkButton() const { return ok_; }

 private:
  QTreeWidget* tree_;
  QPushButton* ok_;
};

}  // namespace tessaly::ui

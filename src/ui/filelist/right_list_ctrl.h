// CTessalyRightListCtrl: the file list of a partition tab, a view over a
// FileListModel (the selected folder's entries), with check boxes, red
// deleted rows and context menu 142.
#pragma once

#include <QTreeView>

#include "ui/filelist/file_list_model.h"

class QMenu;

namespace tessaly::ui {

class CTessalyRightListCtrl : public QTreeView {
  Q_OBJECT
 public:
  explicit CTessalyRightListCtrl(QWidget* parent = nullptr);

  FileListModel* Model() const { return model_; }
  int SelectedRow() const;  // -1 when none
  void SelectRow(int row);
  // Menu 142 for the selected row; nullptr when no row is selected.
  QMenu* MakeContextMenu();
  // A double-click: a folder row is entered, a file row previewed.
  void OpenRow(int row);

 signals:
  // A command of menu 142 was chosen (ids 32852, 32854, 32785, 32786, 32796, 32798).
  void CommandRequested(int id);
  // A folder row was opened: the directory tree shows that folder.
  void FolderOpened(NodeRef folder);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  FileListModel* model_;
};

}  // namespace tessaly::ui

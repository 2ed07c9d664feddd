/*
 * Builds a checkable tree of type names and reads the checks back as one flag per type id. Each
 * type row keeps its id in the item data, so CarvedSelection depends neither on row order nor on
 * the shown text. Selection and Extended both derive from that result: the first keeps the ids
 * below kFileTypeCount, the second looks for a set flag from there on. Nothing is cached, so the
 * getters reflect the boxes at the moment of the call.
 */
#include "ui/tools/file_type_dlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>

namespace tessaly::ui {

namespace {

struct TypeGroup {
  const char* title;
  std::vector<const char*> types;
};

const std::vector<TypeGroup>& Groups() {
  static const std::vector<TypeGroup> groups = {
      {"图片格式", {"JPG", "PNG", "GIF", "BMP", "TIF", "PSD"}},
      {"多媒体格式", {"MOV", "RM", "AVI", "MPG", "SWF", "RMVB", "ASF", "MTS", "MP4"}},
      {"声音格式", {"WAV", "WMA", "3GP"}},
      {"文档格式", {"DOC-XLS-PPT", "DOCX-XLSX-PPTX", "MDB", "RTF", "PDF", "RAR", "ZIP", "ISO", "XML", "LNK", "CHM"}},
  };
  return groups;
}

// The extended set: the types beyond the signature table. Checking any of
// them also lets the table's types be found by their structure.
constexpr const char* kExtendedGroup = "扩展格式";

// The type id whose name is `name`; kCarvedTypeCount when none.
uint32_t TypeIdOf(const char* name) {
  // Compares the characters, not the pointers, and skips ids that have no name. The fallback
  // kCarvedTypeCount is one past the last valid id, which lets CarvedSelection recognise and leave
  // out such a row.
  for (uint32_t id = 0; id < kCarvedTypeCount; ++id)
    if (const char* known = CarvedTypeName(id); known != nullptr && std::strcmp(known, name) == 0) return id;
  return kCarvedTypeCount;
}

constexpr int kTypeIdRole = Qt::UserRole + 1;

}  // namespace

CFileTypeDlg::CFileTypeDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("文件类型");
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  std::vector<TypeGroup> groups = Groups();
  TypeGroup extended{kExtendedGroup, {}};
  // The extended rows come from the id range itself, so a type added beyond the table gets its row
  // without a change to Groups().
  for (uint32_t id = kFileTypeCount; id < kCarvedTypeCount; ++id) extended.types.push_back(CarvedTypeName(id));
  groups.push_back(extended);
  for (const TypeGroup& group : groups) {
    auto* groupRow = new QTreeWidgetItem(tree_, {QString::fromUtf8(group.title)});
    // Auto-tristate: the group follows its types, and a click on it gives
    // the new state to all of them (a partly checked group becomes checked).
    groupRow->setFlags(groupRow->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    // The extended group starts unchecked, so carving keeps to the table
    // unless it is chosen.
    const bool table = std::strcmp(group.title, kExtendedGroup) != 0;
    for (const char* type : group.types) {
      auto* typeRow = new QTreeWidgetItem(groupRow, {QString::fromUtf8(type)});
      typeRow->setFlags(typeRow->flags() | Qt::ItemIsUserCheckable);
      typeRow->setData(0, kTypeIdRole, TypeIdOf(type));
      // A row shows a check box only once it has a state, and the group passes its own state on
      // only to children that have one. The group's box needs no call of its own, as it is derived
      // from these rows.
      typeRow->setCheckState(0, table ? Qt::Checked : Qt::Unchecked);
    }
  }
  tree_->expandAll();

  auto* all = new QPushButton("全选", this);
  auto* none = new QPushButton("全不选", this);
  ok_ = new QPushButton("确定", this);
  ok_->setDefault(true);
  connect(all, &QPushButton::clicked, this, [this] { CheckAll(true); });
  connect(none, &QPushButton::clicked, this, [this] { CheckAll(false); });
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(all);
  buttons->addWidget(none);
  buttons->addStretch();
  buttons->addWidget(ok_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_);
  layout->addLayout(buttons);
  resize(320, 460);
}

void CFileTypeDlg::CheckAll(bool checked) {
  const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
  // Setting the group rows is enough, because auto-tristate carries the state down to their types.
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) tree_->topLevelItem(i)->setCheckState(0, state);
}

QTreeWidgetItem* CFileTypeDlg::Row(const QString& text) const {
  const QList<QTreeWidgetItem*> rows = tree_->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return rows.isEmpty() ? nullptr : rows.front();
}

FileTypeSelection CFileTypeDlg::Selection() const {
  const CarvedTypeSelection all = CarvedSelection();
  FileTypeSelection selection{};
  // Both arrays use the same ids, so the low part is copied one to one and checked extended types
  // are dropped.
  for (uint32_t id = 0; id < kFileTypeCount; ++id) selection[id] = all[id];
  return selection;
}

CarvedTypeSelection CFileTypeDlg::CarvedSelection() const {
  CarvedTypeSelection selection{};
  for (int g = 0; g < tree_->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = tree_->topLevelItem(g);
    for (int t = 0; t < group->childCount(); ++t) {
      QTreeWidgetItem* type = group->child(t);
      const uint32_t id = type->data(0, kTypeIdRole).toUInt();
      // The bound keeps the id of an unknown name, kCarvedTypeCount, from being used as an index
      // past the last type.
      if (id < kCarvedTypeCount && type->checkState(0) == Qt::Checked) selection[id] = 1;
    }
  }
  return selection;
}

bool CFileTypeDlg::Extended() const {
  const CarvedTypeSelection all = CarvedSelection();
  for (uint32_t id = kFileTypeCount; id < kCarvedTypeCount; ++id)
    if (all[id] != 0) return true;
  return false;
}

}  // namespace tessaly::ui

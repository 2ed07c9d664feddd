/*
 * Shows a RAID matrix as an editable table and reads it back as text. ShowMatrix fills the cells
 * with signals blocked; after that, each finished edit raises itemChanged, and PaintCell updates
 * the cell's colour. Editing goes through a delegate whose line edit passes typed characters to
 * RaidCellTextAfterKey, so the rule for valid cell text lives in that one function. The items are
 * the only store: Matrix() collects whatever they hold at the time.
 */
#include "ui/raid/raid_matrix_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace tessaly::ui {

namespace {

// The cell editor: keys go through RaidCellTextAfterKey, so a cell holds at
// most two digits or one "P" or "Q" whatever is typed.
class CellEdit : public QLineEdit {
 public:
  explicit CellEdit(QWidget* parent) : QLineEdit(parent) {
    setContextMenuPolicy(Qt::NoContextMenu);  // no paste around the key rule
  }

 protected:
  // Handles every key itself apart from those that end the edit. Backspace and arrow keys have no
  // effect: their text is empty or is refused by the key rule. They are still accepted, so they do
  // not travel on to the table and move its selection.
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    // Ending or leaving the edit stays the view's business.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Tab ||
        key == Qt::Key_Backtab) {
      QLineEdit::keyPressEvent(event);
      return;
    }
    const QString typed = event->text();
    if (typed.size() == 1) {
      const QString after = RaidCellTextAfterKey(text(), typed.at(0));
      if (after != text()) setText(after);
    }
    event->accept();
  }
};

class CellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Only the editor's class changes. The base delegate still copies text in and out, through the
  // text property CellEdit inherits from QLineEdit.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    return new CellEdit(parent);
  }
};

}  // namespace

// A full cell starts over instead of refusing the key: "1" then "2" gives "12", and a further "3"
// gives "3". A letter replaces whatever is there, so "1" then "P" gives "P", and "P" then "5"
// gives "5". Lower-case letters are ignored.
QString RaidCellTextAfterKey(const QString& text, QChar key) {
  const bool digit = key >= QChar('0') && key <= QChar('9');
  const bool parity = key == QChar('P') || key == QChar('Q');
  if (!digit && !parity) return text;
  QString out = text;
  if (out.size() >= 2 || (parity && !out.isEmpty())) out.clear();
  // A digit after a "P" or "Q" starts over as well: a cell is digits or one letter.
  if (digit && (out == "P" || out == "Q")) out.clear();
  return out + key;
}

CRaidMatrixView::CRaidMatrixView(QWidget* parent) : QTableWidget(parent) {
  setObjectName("RaidMatrix");
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // First click selects, a click on the selected cell edits.
  setEditTriggers(QAbstractItemView::SelectedClicked);
  setItemDelegate(new CellDelegate(this));
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  connect(this, &QTableWidget::itemChanged, this, &CRaidMatrixView::PaintCell);
}

// Colours "P" cells and resets all others, "Q" included. setBackground raises itemChanged and so
// calls this method again; the comparison ends that, because the second call finds the wanted
// brush already set.
void CRaidMatrixView::PaintCell(QTableWidgetItem* item) {
  if (item == nullptr) return;
  const QBrush wanted = item->text() == "P" ? QBrush(kParityCellColor) : QBrush();
  if (item->background() != wanted) item->setBackground(wanted);
}

void CRaidMatrixView::ShowMatrix(const RaidMatrix& matrix) {
  // Keeps itemChanged from firing for every cell while the table is filled, which is why PaintCell
  // is called by hand below.
  const QSignalBlocker block(this);
  clear();
  setColumnCount(matrix.columns);
  setRowCount(static_cast<int>(matrix.rows.size()));
  QStringList titles;
  for (int c = 0; c < matrix.columns; ++c) titles << QString::number(c);
  setHorizontalHeaderLabels(titles);
  for (int r = 0; r < rowCount(); ++r) {
    const auto& cells = matrix.rows[static_cast<size_t>(r)];
    for (int c = 0; c < matrix.columns; ++c) {
      // A row shorter than the column count is filled up with empty cells; texts beyond the last
      // column are not shown.
      const QString text = c < static_cast<int>(cells.size()) ? QString::fromStdString(cells[c]) : QString();
      auto* item = new QTableWidgetItem(text);
      item->setTextAlignment(Qt::AlignCenter);
      setItem(r, c, item);
      PaintCell(item);
    }
  }
  FitColumns();
}

RaidMatrix CRaidMatrixView::Matrix() const {
  RaidMatrix matrix;
  matrix.columns = columnCount();
  for (int r = 0; r < rowCount(); ++r) {
    std::vector<std::string> cells;
    for (int c = 0; c < columnCount(); ++c) {
      const QTableWidgetItem* it = item(r, c);
      // A position without an item is read as an empty text, so each row has exactly `columns`
      // entries.
      cells.push_back(it != nullptr ? it->text().toStdString() : std::string());
    }
    matrix.rows.push_back(std::move(cells));
  }
  return matrix;
}

// Shares the width evenly among the columns: a viewport of 302 pixels with 3 columns gives (302 -
// 2) / 3 = 100 each. Below 24 pixels the columns stop shrinking and the table scrolls sideways
// instead. The early return avoids a division by zero.
void CRaidMatrixView::FitColumns() {
  if (columnCount() <= 0) return;
  const int width = std::max(24, (viewport()->width() - 2) / columnCount());
  for (int c = 0; c < columnCount(); ++c) setColumnWidth(c, width);
}

void CRaidMatrixView::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  FitColumns();
}

}  // namespace tessaly::ui

// The RAID matrix as the operator sees and edits it: one column per member,
// one row per stripe of the rotation period. A click selects a cell, a
// second click on the selected cell edits it; the editor takes the digits
// and the capitals P and Q only. Parity cells "P" get their own colour.
#pragma once

#include <QTableWidget>

#include "engine/device/raid_form.h"

namespace tessaly::ui {

// Background of the cells that hold "P".
inline const QColor kParityCellColor(228, 175, 103);

class CRaidMatrixView : public QTableWidget {
  Q_OBJECT
 public:
  explicit CRaidMatrixView(QWidget* parent = nullptr);

  // Shows `matrix`: columns titled "0" .. N-1, every cell text.
  void ShowMatrix(const tessaly::RaidMatrix& matrix);
  // The cell texts as shown (edits included).
  tessaly::RaidMatrix Matrix() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PaintCell(QTableWidgetItem* item);
  void FitColumns();
};

// What one key press does to the editor's text: the text after the key, or
// the text unchanged for a key the editor ignores.
QString RaidCellTextAfterKey(const QString& text, QChar key);

}  // namespace tessaly::ui

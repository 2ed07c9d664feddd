// CHexEdit: the owner-drawn hex control shared by the file and device hex
// views. It shows an address column, a hex column and a character column of
// a HexDocument, with a blank separator line after every 512-byte block, and
// offers selection, copy, cut, paste and erase; edits change only the
// document in memory.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>

#include <vector>

#include "ui/hex/hex_document.h"
#include "ui/hex/hex_layout.h"

namespace tessaly::ui {

// The standard edit command ids the control answers.
enum HexCommand : int {
  kHexCmdErase = 57632,
  kHexCmdCopy = 57634,
  kHexCmdCut = 57635,
  kHexCmdPaste = 57637,
  kHexCmdSelectAll = 57642,
  kHexCmdUndo = 57643,
};

// The custom clipboard format that carries the raw bytes.
inline constexpr char kBinaryDataMime[] = "BinaryData";

inline const QColor kHexAddressColor{0x8B, 0x83, 0xE8};
inline const QColor kHexSelectionColor{0xBC, 0xB8, 0xE8};

// Where the caret stands.
enum HexCaretColumn : int { kCaretAddress = 0, kCaretChars = 1, kCaretHexHigh = 2, kCaretHexLow = 3 };

class CHexEdit : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit CHexEdit(QWidget* parent = nullptr);

  // Shows `document` (not owned; nullptr for none) from its start: top 0,
  // caret 0, no selection, 16 bytes per row.
  void SetData(HexDocument* document);
  HexDocument* Document() const { return doc_; }

  void SetShowAddress(bool on);
  void SetWideAddress(bool on);
  int BytesPerRow() const { return bpr_; }

  qint64 TopOffset() const { return top_; }
  qint64 Caret() const { return caret_; }
  int CaretColumn() const { return caretColumn_; }
  bool HasSelection() const { return selStart_ >= 0 && selEnd_ >= 0; }
  qint64 SelectionStart() const { return selStart_; }
  qint64 SelectionEnd() const { return selEnd_; }
  void SetSelection(qint64 start, qint64 end);  // inclusive, either order; -1 for none
  QByteArray SelectedBytes();

  // Layout in pixels.
  int LineHeight() const { return lineHeight_; }
  int CharWidth() const { return charWidth_; }
  int HexX() const { return columns_.hexX * charWidth_; }
  int CharX() const { return columns_.charX * charWidth_; }
  int VisibleLines() const { return visibleLines_; }
  std::vector<HexLine> ScreenLines() const;
  // The viewport point over the first digit (or character) of a byte, when shown.
  QPoint PointOfByte(qint64 offset, HexCaretColumn column) const;

  // Edit commands by id; false for an id the control does not handle.
  bool ExecuteCommand(int id);
  void Copy();
  void Cut();
  void Paste();
  void Erase();
  void SelectAll();

  void ScrollRows(qint64 rows);  // positive: down

 signals:
  void DataEdited();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  qint64 Length() const { return doc_ ? doc_->Size() : 0; }
  void Relayout();
  void ClampTop();
  // The byte and caret column under a viewport point.
  qint64 HitTest(const QPoint& pos, int* column) const;
  void AfterEdit(qint64 caret);
  bool IsSelected(qint64 offset) const;

  HexDocument* doc_ = nullptr;
  qint64 top_ = 0;
  int bpr_ = 8;
  bool showAddress_ = true;
  bool wideAddress_ = true;
  bool showHex_ = true;
  bool showChars_ = true;
  qint64 caret_ = 0;
  int caretColumn_ = kCaretHexHigh;
  qint64 selStart_ = -1;
  qint64 selEnd_ = -1;
  bool dragging_ = false;
  int wheelRemainder_ = 0;

  int lineHeight_ = 1;
  int charWidth_ = 1;
  int visibleLines_ = 0;
  HexColumns columns_;
};

}  // namespace tessaly::ui

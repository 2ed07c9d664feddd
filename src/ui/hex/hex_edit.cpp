/*
 * Draws and edits a HexDocument that it does not own. Relayout turns font, viewport size and
 * document length into column positions and scroll ranges; the vertical scroll bar then holds the
 * top row, and top_ is that row as a byte offset. Painting, hit testing and PointOfByte all work
 * from ScreenLines, so a click finds the byte drawn at that place. Edits go to the document and
 * end in AfterEdit, which drops the selection, whose offsets no longer fit, and lays out again for
 * the new length.
 */
#include "ui/hex/hex_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace tessaly::ui {

namespace {
// Above this many selected bytes the clipboard gets the raw bytes only: their
// text form would take several times the memory.
constexpr qint64 kMaxCopyTextBytes = 16 * 1024 * 1024;
}  // namespace

CHexEdit::CHexEdit(QWidget* parent) : QAbstractScrollArea(parent) {
  QFont font;
  font.setFamilies({"Courier New", "Liberation Mono", "DejaVu Sans Mono"});
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(15);
  setFont(font);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setAutoFillBackground(false);
  viewport()->setCursor(Qt::IBeamCursor);
  // Without a document this yields zero rows, but it already measures the font, so a parent can
  // size itself by CharWidth() at once.
  Relayout();
}

void CHexEdit::SetData(HexDocument* document) {
  doc_ = document;
  top_ = 0;
  caret_ = 0;
  caretColumn_ = kCaretHexHigh;
  selStart_ = selEnd_ = -1;
  dragging_ = false;
  bpr_ = 16;
  // The new length must set the scroll range first. Relayout also takes top_ from the old bar
  // position, and moving the bar to 0 afterwards brings top_ back to 0 through scrollContentsBy.
  Relayout();
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

void CHexEdit::SetShowAddress(bool on) { showAddress_ = on; Relayout(); viewport()->update(); }
void CHexEdit::SetWideAddress(bool on) { wideAddress_ = on; Relayout(); viewport()->update(); }

void CHexEdit::Relayout() {
  const QFontMetrics fm(font());
  charWidth_ = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
  lineHeight_ = std::max(1, fm.height());
  columns_ = HexColumnsFor(bpr_, showAddress_, wideAddress_, showHex_, showChars_);
  visibleLines_ = viewport()->height() / lineHeight_;

  const qint64 rows = HexRowCount(Length(), bpr_);
  QScrollBar* v = verticalScrollBar();
  const qint64 maxTop = HexMaxTopRow(rows, bpr_, visibleLines_);
  // The bar counts rows, not bytes, to stay within int: at 16 bytes per row INT_MAX rows reach
  // almost 32 GiB.
  v->setRange(0, int(std::min<qint64>(maxTop, INT_MAX)));
  v->setPageStep(std::max(1, visibleLines_));
  v->setSingleStep(1);
  QScrollBar* h = horizontalScrollBar();
  h->setRange(0, std::max(0, columns_.width * charWidth_ - viewport()->width()));
  h->setPageStep(std::max(1, viewport()->width()));
  h->setSingleStep(charWidth_);
  // Setting the range may have pulled the bar back, for instance after an erase near the end, so
  // top_ is read again from it.
  top_ = qint64(v->value()) * bpr_;
}

void CHexEdit::ClampTop() {
  // The scroll bar holds the top row; its range keeps it inside the data.
  top_ = qint64(verticalScrollBar()->value()) * bpr_;
}

std::vector<HexLine> CHexEdit::ScreenLines() const {
  // visibleLines_ is rounded down, so a line that would be cut off at the bottom edge is left out.
  return HexLinesFrom(top_ / bpr_, HexRowCount(Length(), bpr_), bpr_, visibleLines_);
}

void CHexEdit::scrollContentsBy(int, int) {
  top_ = qint64(verticalScrollBar()->value()) * bpr_;
  viewport()->update();
}

void CHexEdit::ScrollRows(qint64 rows) {
  if (!doc_ || Length() == 0) return;
  QScrollBar* v = verticalScrollBar();
  // The sum is clamped as a 64-bit value before it is narrowed, so a huge row count stops at
  // either end instead of wrapping.
  v->setValue(int(std::clamp<qint64>(v->value() + rows, v->minimum(), v->maximum())));
}

void CHexEdit::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Relayout();
}

bool CHexEdit::IsSelected(qint64 offset) const {
  if (!HasSelection()) return false;
  // The two ends may come in either order, since a drag can run upwards, and both belong to the
  // selection.
  return offset >= std::min(selStart_, selEnd_) && offset <= std::max(selStart_, selEnd_);
}

void CHexEdit::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), Qt::white);
  if (!doc_ || Length() == 0) return;

  const QFontMetrics fm(font());
  const int cw = charWidth_, lh = lineHeight_;
  const int xo = -horizontalScrollBar()->value();
  const QColor text = palette().color(QPalette::WindowText);
  const QColor highlight = palette().color(QPalette::Highlight);
  const QColor highlightText = palette().color(QPalette::HighlightedText);

  const std::vector<HexLine> lines = ScreenLines();
  if (lines.empty()) return;
  // Only the visible rows are read and formatted, in one read.
  const qint64 first = lines.front().row * bpr_;
  // A separator carries the row number above it, so front and back still bound the data. Lines
  // from row 30 to row 33 at 16 bytes read 64 bytes from offset 480; at the end of the document
  // the read comes back shorter.
  const QByteArray bytes = doc_->Read(first, (lines.back().row + 1) * bpr_ - first);

  for (size_t i = 0; i < lines.size(); ++i) {
    const int y = int(i) * lh;
    if (lines[i].gap) {
      if (showHex_) {
        p.setPen(text);
        // The rule stops one character short of the character column.
        p.drawLine(xo, y + lh / 2, xo + CharX() - cw, y + lh / 2);
      }
      continue;
    }
    const qint64 offset = lines[i].row * bpr_;
    const QByteArray row = bytes.mid(offset - first, bpr_);
    const int baseline = y + fm.ascent();
    if (showAddress_) {
      p.setPen(kHexAddressColor);
      p.drawText(xo, baseline, HexAddressText(offset, wideAddress_));
    }
    for (qsizetype j = 0; j < row.size(); ++j) {
      const bool selected = IsSelected(offset + j);
      // Drawing byte by byte pins every byte to its cell, whatever the real advance of the font,
      // and lets selected and plain bytes differ in colour.
      const QByteArray one = row.mid(j, 1);
      if (showHex_) {
        const int x = xo + HexX() + int(j) * 3 * cw;
        // Three cells are filled when the next byte is selected too, which closes the blank
        // between them; the last selected byte fills just its two digits.
        if (selected) p.fillRect(x, y, (IsSelected(offset + j + 1) ? 3 : 2) * cw, lh, kHexSelectionColor);
        p.setPen(text);
        p.drawText(x, baseline, HexRowText(one, 0).left(2));
      }
      if (showChars_) {
        const int x = xo + CharX() + int(j) * cw;
        if (selected) p.fillRect(x, y, cw, lh, highlight);
        p.setPen(selected ? highlightText : text);
        p.drawText(x, baseline, HexCharText(one));
      }
    }
  }

  if (hasFocus()) {
    // After an edit the caret may stand at Length(), one past the last byte; it is then drawn on
    // the last byte.
    const QPoint at = PointOfByte(std::min(caret_, std::max<qint64>(Length() - 1, 0)),
                                  HexCaretColumn(caretColumn_));
    // PointOfByte gives y = -1 for a byte that is not on screen, and no caret is drawn.
    if (at.y() >= 0) p.fillRect(at.x(), at.y() - lh / 2, 2, lh, text);
  }
}

// Returns the left edge of the cell and the middle of its line. Separators are skipped by match
// but still count in i, which keeps y right below a block boundary.
QPoint CHexEdit::PointOfByte(qint64 offset, HexCaretColumn column) const {
  const std::vector<HexLine> lines = ScreenLines();
  const qint64 row = offset / bpr_;
  const int index = int(offset % bpr_);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].gap || lines[i].row != row) continue;
    int x = 0;
    switch (column) {
      case kCaretAddress: x = 0; break;
      case kCaretChars: x = CharX() + index * charWidth_; break;
      case kCaretHexHigh: x = HexX() + index * 3 * charWidth_; break;
      case kCaretHexLow: x = HexX() + index * 3 * charWidth_ + charWidth_; break;
    }
    return {x - horizontalScrollBar()->value(), int(i) * lineHeight_ + lineHeight_ / 2};
  }
  return {-1, -1};
}

qint64 CHexEdit::HitTest(const QPoint& pos, int* column) const {
  const std::vector<HexLine> lines = ScreenLines();
  if (lines.empty()) return -1;
  // A point above the view counts as the first line and one below the last line as the last, so a
  // drag that leaves the viewport still hits a byte.
  const size_t line = std::min<size_t>(std::max(pos.y(), 0) / lineHeight_, lines.size() - 1);
  const qint64 rowStart = lines[line].row * bpr_;  // a separator line belongs to the row above
  const int x = pos.x() + horizontalScrollBar()->value();
  const int cw = charWidth_;
  int index = 0;
  if (showAddress_ && x < HexX()) {
    *column = kCaretAddress;
  } else if (showHex_ && (x < CharX() || !showChars_)) {
    // A byte takes three cells: high digit, low digit, blank. With cells 10 pixels wide, rel = 55
    // gives index 1 and 25 pixels into that byte, which is past the first cell and so counts as
    // the low digit, as the blank does.
    const int rel = std::max(0, x - HexX());
    index = std::min(rel / (3 * cw), bpr_ - 1);
    *column = (rel - index * 3 * cw) < cw ? kCaretHexHigh : kCaretHexLow;
  } else {
    index = std::min(std::max(0, x - CharX()) / cw, bpr_ - 1);
    *column = showChars_ ? kCaretChars : kCaretAddress;
  }
  // The last row may be short; a point to the right of its data gives the last byte.
  return std::min(rowStart + index, Length() - 1);
}

void CHexEdit::mousePressEvent(QMouseEvent* event) {
  if (!doc_ || Length() == 0 || event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  int column = kCaretHexHigh;
  const qint64 at = HitTest(event->position().toPoint(), &column);
  if (at < 0) return;
  caret_ = at;
  caretColumn_ = column;
  // The press sets just the anchor. With selEnd_ at -1 HasSelection() is false, so a plain click
  // clears the old selection and selects nothing until the mouse moves.
  selStart_ = at;
  selEnd_ = -1;
  dragging_ = true;
  viewport()->update();
}

void CHexEdit::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !doc_ || !(event->buttons() & Qt::LeftButton)) return;
  int column = caretColumn_;
  // The column found here is dropped: caretColumn_ stays where the drag began, and Copy chooses
  // its text form by it.
  const qint64 at = HitTest(event->position().toPoint(), &column);
  if (at < 0) return;
  selEnd_ = at;
  caret_ = at;
  viewport()->update();
}

void CHexEdit::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
}

void CHexEdit::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (!doc_ || Length() == 0) return;
  // One row per notch (120 units); a negative delta scrolls down.
  wheelRemainder_ += event->angleDelta().y();
  // Small deltas add up across events: two of 60 make one notch. A sum of -180 gives -1 notch,
  // scrolls one row down and keeps -60 for the next event.
  const int notches = wheelRemainder_ / 120;
  wheelRemainder_ %= 120;
  if (notches != 0) ScrollRows(-notches);
}

void CHexEdit::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) Copy();
  else if (event->matches(QKeySequence::Cut)) Cut();
  else if (event->matches(QKeySequence::Paste)) Paste();
  else if (event->matches(QKeySequence::Delete)) Erase();
  else if (event->matches(QKeySequence::SelectAll)) SelectAll();
  else if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->ignore();  // left to the dialog
    return;
  }
  // Every other key is taken and changes nothing: the view is not a typing editor.
  event->accept();
}

void CHexEdit::contextMenuEvent(QContextMenuEvent* event) {
  if (!doc_) return;
  QMenu menu(this);
  const bool selected = HasSelection();
  menu.addAction("复制", this, &CHexEdit::Copy)->setEnabled(selected);
  menu.addAction("剪切", this, &CHexEdit::Cut)->setEnabled(selected);
  menu.addAction("粘贴", this, &CHexEdit::Paste);
  menu.addAction("删除", this, &CHexEdit::Erase)->setEnabled(selected);
  menu.addSeparator();
  menu.addAction("全选", this, &CHexEdit::SelectAll)->setEnabled(Length() > 0);
  menu.exec(event->globalPos());
}

void CHexEdit::SetSelection(qint64 start, qint64 end) {
  const qint64 last = Length() - 1;
  // An end beyond the data is pulled back to the last byte. If either end is -1, or the document
  // is empty, HasSelection() is false.
  selStart_ = (start < 0 || last < 0) ? -1 : std::min(start, last);
  selEnd_ = (end < 0 || last < 0) ? -1 : std::min(end, last);
  viewport()->update();
}

QByteArray CHexEdit::SelectedBytes() {
  if (!doc_ || !HasSelection()) return {};
  const qint64 lo = std::min(selStart_, selEnd_), hi = std::max(selStart_, selEnd_);
  return doc_->Read(lo, hi - lo + 1);
}

// True means the id is known, not that anything changed: a copy without a selection also returns
// true.
bool CHexEdit::ExecuteCommand(int id) {
  switch (id) {
    case kHexCmdCopy: Copy(); return true;
    case kHexCmdCut: Cut(); return true;
    case kHexCmdPaste: Paste(); return true;
    case kHexCmdErase: Erase(); return true;
    case kHexCmdSelectAll: SelectAll(); return true;
    case kHexCmdUndo: return true;  // edits are not undone
    default: return false;
  }
}

void CHexEdit::Copy() {
  const QByteArray bytes = SelectedBytes();
  if (bytes.isEmpty()) return;
  auto* mime = new QMimeData;
  mime->setData(kBinaryDataMime, bytes);
  // The hex text has about three characters per byte at two bytes each, so 16 MiB of data already
  // need some 96 MiB.
  if (bytes.size() <= kMaxCopyTextBytes)
    mime->setText(caretColumn_ == kCaretChars ? HexCharText(bytes) : HexRowText(bytes, 0));
  QApplication::clipboard()->setMimeData(mime);
}

void CHexEdit::Erase() {
  if (!doc_ || !HasSelection()) return;
  const qint64 lo = std::min(selStart_, selEnd_), hi = std::max(selStart_, selEnd_);
  doc_->Remove(lo, hi - lo + 1);
  // Once the range is gone, lo is the offset of the first byte that followed it, or the new end of
  // the document.
  AfterEdit(lo);
}

void CHexEdit::Cut() {
  // The copy has to come first, as Erase removes the bytes and clears the selection.
  Copy();
  Erase();
}

void CHexEdit::Paste() {
  if (!doc_) return;
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  if (!mime) return;
  QByteArray bytes;
  // The raw format wins because it carries the bytes unchanged. Text is inserted as its UTF-8
  // bytes and not parsed as hex: the text "41 42" gives five bytes.
  if (mime->hasFormat(kBinaryDataMime)) bytes = mime->data(kBinaryDataMime);
  else if (mime->hasText()) bytes = mime->text().toUtf8();
  if (bytes.isEmpty()) return;

  qint64 at = std::clamp<qint64>(caret_, 0, Length());
  if (HasSelection()) {
    // The clipboard replaces the selection, taking no more than its length.
    const qint64 lo = std::min(selStart_, selEnd_), hi = std::max(selStart_, selEnd_);
    // With four bytes selected, ten on the clipboard are cut to four, while two replace all four
    // and shorten the document by two. This path cannot make the document longer, so the size
    // limit is tested just for a plain insert.
    bytes.truncate(std::min<qint64>(bytes.size(), hi - lo + 1));
    doc_->Remove(lo, hi - lo + 1);
    at = lo;
  } else if (Length() > kMaxHexDocumentBytes - bytes.size()) {
    QApplication::beep();
    return;
  }
  doc_->Insert(at, bytes);
  AfterEdit(at);
}

void CHexEdit::SelectAll() {
  if (!doc_ || Length() == 0) return;
  SetSelection(0, Length() - 1);
}

void CHexEdit::AfterEdit(qint64 caret) {
  selStart_ = selEnd_ = -1;
  // Length() itself is allowed, so that a paste after erasing the tail appends.
  caret_ = std::clamp<qint64>(caret, 0, Length());
  Relayout();
  ClampTop();
  viewport()->update();
  // Sent last, so receivers find caret, scroll range and document already in step.
  emit DataEdited();
}

}  // namespace tessaly::ui

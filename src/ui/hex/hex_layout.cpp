/*
 * Computes the texts, screen lines and column positions of the hex control as plain functions
 * without state. HexGapAfterRow decides where separators fall, and both HexLinesFrom and
 * HexMaxTopRow rely on it, which keeps the scroll range in line with what is shown.
 */
#include "ui/hex/hex_layout.h"

#include <algorithm>

namespace tessaly::ui {

namespace {
const uint8_t* BytesOf(const QByteArray& row) { return reinterpret_cast<const uint8_t*>(row.constData()); }
}  // namespace

QString HexAddressText(qint64 offset, bool wide) {
  // The mask makes addresses start again at 00000000 after 4 GiB.
  const QString text = QString::fromLatin1(HexOffsetText(static_cast<uint64_t>(offset) & 0xFFFFFFFFull, 8));
  return wide ? text : text.right(4);
}

QString HexRowText(const QByteArray& row, int bytesPerRow) {
  return QString::fromLatin1(
      HexByteText(BytesOf(row), static_cast<size_t>(row.size()), static_cast<size_t>(std::max(bytesPerRow, 0))));
}

QString HexCharText(const QByteArray& row) {
  // The qualifier is needed: the function of the same name in this namespace would hide the
  // engine's.
  return QString::fromLatin1(tessaly::HexCharText(BytesOf(row), static_cast<size_t>(row.size())));
}

qint64 HexRowCount(qint64 length, int bytesPerRow) {
  if (length <= 0 || bytesPerRow <= 0) return 0;
  return (length + bytesPerRow - 1) / bytesPerRow;
}

// With 16 bytes per row, row 31 ends at 512: 512 / 512 = 1 exceeds 496 / 512 = 0, so a gap
// follows.
bool HexGapAfterRow(qint64 row, int bytesPerRow) {
  // The row holds the byte just before a block boundary.
  return (row + 1) * bytesPerRow / kHexBlockSize > row * bytesPerRow / kHexBlockSize;
}

std::vector<HexLine> HexLinesFrom(qint64 topRow, qint64 rowCount, int bytesPerRow, int lineCount) {
  std::vector<HexLine> lines;
  for (qint64 row = std::max<qint64>(topRow, 0); row < rowCount && int(lines.size()) < lineCount; ++row) {
    lines.push_back({row, false});
    if (HexGapAfterRow(row, bytesPerRow) && int(lines.size()) < lineCount) lines.push_back({row, true});
  }
  return lines;
}

qint64 HexMaxTopRow(qint64 rowCount, int bytesPerRow, int lineCount) {
  // Walk back from the last row while its lines still fit.
  qint64 top = rowCount;
  int used = 0;
  while (top > 0) {
    // For 40 rows of 16 bytes and 10 lines, rows 39 to 32 use 8 lines and row 31 with its gap the
    // other 2, so the top row is 31.
    const int need = 1 + (HexGapAfterRow(top - 1, bytesPerRow) ? 1 : 0);
    if (used + need > lineCount) break;
    used += need;
    --top;
  }
  // If not even the last row fits, it still becomes the top row; no rows give 0.
  return std::min(top, std::max<qint64>(rowCount - 1, 0));
}

HexColumns HexColumnsFor(int bytesPerRow, bool showAddress, bool wideAddress, bool showHex,
                         bool showChars) {
  HexColumns c;
  c.hexX = showAddress ? (wideAddress ? 9 : 5) : 0;
  c.charX = c.hexX + (showHex ? 3 * bytesPerRow : 0);
  c.width = c.charX + (showChars ? bytesPerRow : 0);
  if (!showHex && !showChars) c.width = showAddress ? c.hexX - 1 : 0;
  return c;
}

}  // namespace tessaly::ui

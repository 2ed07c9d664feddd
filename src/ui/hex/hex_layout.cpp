#include "ui/hex/hex_layout.h"

#include <algorithm>

namespace tessaly::ui {

QString HexAddressText(qint64 offset, bool wide) {
  const QString text = QString::asprintf("%08llX", static_cast<unsigned long long>(offset) & 0xFFFFFFFFull);
  return wide ? text : text.right(4);
}

QString HexRowText(const QByteArray& row, int bytesPerRow) {
  static const char kDigits[] = "0123456789ABCDEF";
  QString text;
  text.reserve(3 * std::max<qsizetype>(bytesPerRow, row.size()));
  for (char c : row) {
    const auto b = static_cast<unsigned char>(c);
    text += QLatin1Char(kDigits[b >> 4]);
    text += QLatin1Char(kDigits[b & 15]);
    text += QLatin1Char(' ');
  }
  for (qsizetype i = row.size(); i < bytesPerRow; ++i) text += QStringLiteral("   ");
  return text;
}

QString HexCharText(const QByteArray& row) {
  QString text;
  text.reserve(row.size());
  for (char c : row) text += QLatin1Char(IsPrintableByte(static_cast<unsigned char>(c)) ? c : '.');
  return text;
}

qint64 HexRowCount(qint64 length, int bytesPerRow) {
  if (length <= 0 || bytesPerRow <= 0) return 0;
  return (length + bytesPerRow - 1) / bytesPerRow;
}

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
    const int need = 1 + (HexGapAfterRow(top - 1, bytesPerRow) ? 1 : 0);
    if (used + need > lineCount) break;
    used += need;
    --top;
  }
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

// The text and line layout of the hex control, apart from any painting:
// what each row shows in the address, hex and character columns, and which
// screen lines are rows and which are the blank separator line after every
// 512-byte block.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

#include "engine/text/hex_text.h"

namespace tessaly::ui {

constexpr qint64 kHexBlockSize = 512;

// The row texts of the engine's hex helpers (engine/text/hex_text.h) as
// QStrings. The address is the low 32 bits of the offset in 8 hex digits;
// short addresses keep its low 4 digits.
QString HexAddressText(qint64 offset, bool wide);
// Each byte as two upper-case hex digits and a blank; a short row is padded
// with blanks to the width of a full one.
QString HexRowText(const QByteArray& row, int bytesPerRow);
// Each printable byte (0x20..0x7E) as itself, every other byte as ".".
QString HexCharText(const QByteArray& row);

qint64 HexRowCount(qint64 length, int bytesPerRow);
// True when the row ends a 512-byte block: a blank separator line follows it.
bool HexGapAfterRow(qint64 row, int bytesPerRow);

// One screen line: a data row, or the separator line after `row`.
struct HexLine {
  qint64 row = 0;
  bool gap = false;
};
// The lines shown from `topRow` on, at most `lineCount` of them.
std::vector<HexLine> HexLinesFrom(qint64 topRow, qint64 rowCount, int bytesPerRow, int lineCount);
// The highest top row that still fills the screen from there to the end.
qint64 HexMaxTopRow(qint64 rowCount, int bytesPerRow, int lineCount);

// Column positions in character widths.
struct HexColumns {
  int hexX = 0;   // 9 with wide addresses, 5 with short ones, 0 without the address column
  int charX = 0;  // hexX + 3 x bytes per row (hexX when the hex column is hidden)
  int width = 0;  // right end of the last shown column
};
HexColumns HexColumnsFor(int bytesPerRow, bool showAddress, bool wideAddress, bool showHex,
                         bool showChars);

}  // namespace tessaly::ui

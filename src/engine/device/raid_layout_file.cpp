// The RAID layout file (.tsd): the parameters and the matrix as UTF-16LE
// text without byte-order mark or line breaks, fields ended by TAB, records
// ended by ";".
#include <string>
#include <vector>

#include "engine/device/raid_form.h"
#include "engine/text/text_convert.h"
#include "platform/platform_file.h"
#include "platform/platform_output.h"

namespace tessaly {
namespace {

// A layout file of the largest matrix is well under this; a bigger file is
// not a layout file and is not read whole.
constexpr uint64_t kMaxLayoutFileBytes = 16u << 20;

// Joins each pair of bytes low byte first, so 0x50 0x00 becomes "P". The casts to uint8_t keep a
// byte of 0x80 or more from being sign-extended into the other half. An odd last byte is dropped.
std::string FromUtf16Le(const std::string& bytes) {
  std::u16string wide;
  wide.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  return WideToUtf8(wide);
}

// N TABs give N + 1 fields: "0\t1\t" gives "0", "1" and an empty one, and an empty record gives a
// single empty field. The result is therefore never empty, which the pop_back in ParseRaidLayout
// relies on.
std::vector<std::string> SplitAtTabs(const std::string& record) {
  std::vector<std::string> fields;
  size_t begin = 0;
  for (size_t tab; (tab = record.find('\t', begin)) != std::string::npos; begin = tab + 1)
    fields.push_back(record.substr(begin, tab - begin));
  fields.push_back(record.substr(begin));  // what follows the last TAB (empty in a well-formed record)
  return fields;
}

// Returns false so that a check can set its reason and leave in one statement; `why` may be null.
bool Fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

// Both bounds are inclusive. The range is checked on the 64-bit value before it is narrowed to
// int, and *value stays as it was on failure.
bool ParseIndex(const std::string& text, int low, int high, const char* what, int* value, std::string* why) {
  int64_t v;
  if (!ParseRaidDecimal(text, &v)) return Fail(why, std::string(what) + " is not a number: \"" + text + "\"");
  if (v < low || v > high)
    return Fail(why, std::string(what) + " " + text + " is out of range " + std::to_string(low) + ".." +
                         std::to_string(high));
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

// Each of the six header fields is followed by a TAB, so four columns, type 2, rotation 0, block
// size index 7, offset "0" and HP cycle "0" give "4\t2\t0\t7\t0\t0\t;". The member paths and sizes
// are not part of the text.
std::string FormatRaidLayout(const RaidParameters& p, const RaidMatrix& matrix) {
  std::string text = std::to_string(matrix.columns) + "\t" + std::to_string(p.typeIndex) + "\t" +
                     std::to_string(p.rotationIndex) + "\t" + std::to_string(p.blockSizeIndex) + "\t" + p.offsetText +
                     "\t" + p.hpCycleText + "\t;";
  for (const std::vector<std::string>& row : matrix.rows) {
    for (int t = 0; t < matrix.columns; ++t) {
      // A row shorter than the column count still gets one TAB per column, with empty cells at its
      // end, because ParseRaidLayout refuses a row that has fewer cells than columns.
      if (static_cast<size_t>(t) < row.size()) text += row[t];
      text += '\t';
    }
    text += ';';
  }
  return Utf8ToUtf16LeBytes(text);
}

// Everything is parsed into the locals p and m and moved out only at the end, so a refused layout
// leaves the caller's parameters and matrix untouched.
bool ParseRaidLayout(const std::string& bytes, RaidParameters* parameters, RaidMatrix* matrix, std::string* why) {
  const std::string text = FromUtf16Le(bytes);
  const size_t headerEnd = text.find(';');
  if (headerEnd == std::string::npos) return Fail(why, "no layout header (no \";\")");
  const std::vector<std::string> header = SplitAtTabs(text.substr(0, headerEnd));
  // A header written by FormatRaidLayout splits into seven fields, the last one empty. Six are
  // enough, so a missing final TAB is accepted, and fields after the sixth are ignored.
  if (header.size() < 6) return Fail(why, "the layout header has fewer than six fields");

  RaidParameters p;
  int columns = 0;
  // The || chain stops at the first bad field, so `why` names that one.
  if (!ParseIndex(header[0], 1, kRaidMaxColumns, "the member count", &columns, why) ||
      !ParseIndex(header[1], 0, 4, "the RAID type", &p.typeIndex, why) ||
      !ParseIndex(header[2], 0, 3, "the rotation", &p.rotationIndex, why) ||
      !ParseIndex(header[3], 0, kRaidBlockSizeCount - 1, "the block size index", &p.blockSizeIndex, why))
    return false;
  int64_t offset;
  if (!ParseRaidDecimal(header[4], &offset) || offset < 0)
    return Fail(why, "the offset is not a byte count: \"" + header[4] + "\"");
  int hpCycle = 0;
  if (!ParseIndex(header[5], 0, kRaidMaxRows, "the HP cycle", &hpCycle, why)) return false;
  // The offset and the HP cycle are kept as text, so an offset of "+512" stays "+512"; the numbers
  // parsed above serve only as a check.
  p.offsetText = header[4];
  p.hpCycleText = header[5];

  RaidMatrix m;
  m.columns = columns;
  size_t begin = headerEnd + 1;
  while (begin < text.size()) {
    size_t end = text.find(';', begin);
    // A last record without its ";" runs to the end of the text; `begin` then lies past the end
    // and the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string record = text.substr(begin, end - begin);
    if (record.find('\t') == std::string::npos) break;  // reading ends at a record without a TAB
    std::vector<std::string> cells = SplitAtTabs(record);
    // Removes the field after the last TAB whatever it holds: "0\t1\tP" leaves two cells, which is
    // too few for three columns.
    cells.pop_back();  // each cell is followed by its TAB
    if (cells.size() < static_cast<size_t>(columns))
      return Fail(why, "matrix row " + std::to_string(m.rows.size()) + " has " + std::to_string(cells.size()) +
                           " cells, " + std::to_string(columns) + " expected");
    // Tested before the row is added, so exactly kRaidMaxRows rows are accepted and one more is
    // refused.
    if (m.rows.size() == kRaidMaxRows) return Fail(why, "more than " + std::to_string(kRaidMaxRows) + " matrix rows");
    // Only ever shortens, since rows with too few cells were refused above; surplus cells are cut
    // off.
    cells.resize(columns);
    m.rows.push_back(std::move(cells));
    begin = end + 1;
  }
  if (m.rows.empty()) return Fail(why, "the layout has no matrix rows");
  *parameters = std::move(p);
  *matrix = std::move(m);
  return true;
}

bool SaveRaidLayout(const std::string& path, const RaidParameters& parameters, const RaidMatrix& matrix,
                    std::string* why) {
  // Checked before the file is opened, because opening truncates it: a matrix without columns must
  // not cost the user an existing layout.
  if (matrix.columns <= 0) return Fail(why, "the matrix has no columns");
  const std::string bytes = FormatRaidLayout(parameters, matrix);
  const int handle = platform::CreateOrTruncateFile(path, why);
  if (handle < 0) return false;
  const bool written = platform::PositionedWrite(handle, bytes.data(), bytes.size(), 0, why);
  // The file is closed even after a failed write, but then without `why`, so the reason for the
  // write failure is not replaced. A failed close also makes the save fail.
  const bool closed = platform::CloseOutput(handle, written ? why : nullptr);
  return written && closed;
}

bool LoadRaidLayout(const std::string& path, RaidParameters* parameters, RaidMatrix* matrix, std::string* why) {
  platform::FileHandle file = platform::OpenReadOnly(path, nullptr, why);
  if (!file.IsOpen()) return false;
  uint64_t size = 0;
  if (!platform::HandleSize(file, &size)) return Fail(why, "cannot tell its size");
  // Tested before the buffer is allocated, so the size of the file cannot demand more memory than
  // the limit.
  if (size > kMaxLayoutFileBytes) return Fail(why, "too large for a layout file");
  std::string bytes(static_cast<size_t>(size), '\0');
  const int64_t n = platform::PositionedRead(file, bytes.data(), size, 0);
  if (n < 0) return Fail(why, "read failed");
  // The read may deliver fewer bytes than the size promised; the zero fill behind them must not be
  // parsed as text.
  bytes.resize(static_cast<size_t>(n));
  return ParseRaidLayout(bytes, parameters, matrix, why);
}

}  // namespace tessaly

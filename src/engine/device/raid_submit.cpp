// Building a VirtualRaid device from the form: the rows of the layout with
// their rebuild classes, the array's numbers, then the partition tables.
#include <cstdint>
#include <string>

#include "engine/device/partition_tables.h"
#include "engine/device/raid_form.h"
#include "engine/util/bytes.h"

namespace tessaly {

namespace {

// Also given when the matrix has more columns than the form has members.
constexpr const char* kTooManyMissing = "不支持缺少3块以上设备";
constexpr const char* kNoRaidDevice = "请先创建RAID";

bool Refuse(MessageSink* log, const std::string& message) {
  Log(log, "error", message, LogError);
  return false;
}

// The decimal value of a data cell's text as the matrix holds it: its
// leading digits ("D", which a generator leaves below its member count,
// counts as 0).
uint64_t LeadingDecimal(const std::string& text) {
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // v is at most UINT32_MAX before each step, so the multiplication cannot overflow 64 bits.
    // "12a" gives 12, and text without a leading digit gives 0.
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) break;  // keys are taken modulo d; more digits change nothing we can use
  }
  return v;
}

bool StartsWithParity(const std::string& text) { return !text.empty() && (text[0] == 'P' || text[0] == 'Q'); }

// The flags sum up what a row lost: 1 for the first data block, 2 for a second, 4 for P, 8 for Q.
// One data block, with or without Q, is class 1, two data blocks class 2, one data block and P
// class 3; a row that lost no data block is class 0. The sums are unambiguous only because
// BuildRaidRows refuses more than two missing members: three lost data blocks would give 1 + 2 + 2
// = 5, the same as data and P.
uint8_t RebuildClass(unsigned flags) {
  switch (flags) {
    case 1:
    case 9: return 1;
    case 3: return 2;
    case 5: return 3;
    default: return 0;
  }
}

}  // namespace

// The whole text must be an optional sign and digits; empty text, a lone sign and blanks are
// refused, and *value is then not written. Negative numbers are valid here, so callers that need a
// count test the sign themselves.
bool ParseRaidDecimal(const std::string& text, int64_t* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    if (!CheckedMul(v, 10, &v) || !CheckedAdd(v, static_cast<uint64_t>(text[i] - '0'), &v)) return false;
    // The same limit holds for negative numbers, so the negation below cannot overflow.
    if (v > static_cast<uint64_t>(INT64_MAX)) return false;
  }
  *value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

// Whenever this refuses, device.raid.rows is left empty, so no partial layout remains. The block
// size, start offset, period and stripe are set only after every row has passed.
bool BuildRaidRows(DeviceInfo& device, const RaidForm& form, MessageSink* log) {
  const RaidParameters& params = form.parameters;
  const RaidMatrix& matrix = form.matrix;
  device.raid.rows.clear();

  int64_t start = 0;
  if (!ParseRaidDecimal(params.offsetText, &start) || start < 0)
    return Refuse(log, "RAID offset is not a byte count: " + params.offsetText);
  if (params.blockSizeIndex < 0 || params.blockSizeIndex >= kRaidBlockSizeCount)
    return Refuse(log, "RAID block size index out of range: " + std::to_string(params.blockSizeIndex));
  const uint32_t block = RaidBlockSizeBytes(params.blockSizeIndex);

  // Members: the missing ones counted, the smallest present size kept.
  int missingCount = 0;
  // Start value and ceiling of the minimum; it stands when no member is present.
  uint64_t smallest = (uint64_t{1} << 56) - 1;
  std::vector<uint64_t> sizes;
  // A missing member needs a valid size text too, since its cells carry the size, but it does not
  // limit the array.
  for (const RaidMemberRow& member : form.members) {
    int64_t size = 0;
    if (!ParseRaidDecimal(member.size, &size) || size < 0)
      return Refuse(log, "RAID member size is not a byte count: " + member.size + " (" + member.path + ")");
    sizes.push_back(static_cast<uint64_t>(size));
    if (member.missing)
      ++missingCount;
    else if (static_cast<uint64_t>(size) < smallest)
      smallest = static_cast<uint64_t>(size);
  }
  if (missingCount > 2) return Refuse(log, kTooManyMissing);

  const int n = matrix.columns;
  if (n <= 0 || n > kRaidMaxColumns || matrix.rows.empty() || matrix.rows.size() > kRaidMaxRows)
    return Refuse(log, "RAID matrix is empty or too large");
  // Row 0 alone sets the number of data blocks per row; the check at the end of each row holds the
  // others to it. RAID5 on four members gives d = 3.
  uint32_t d = 0;
  for (const std::string& text : matrix.rows[0])
    if (!StartsWithParity(text)) ++d;
  if (d == 0) return Refuse(log, "RAID matrix row 0 holds no data block");

  // The array's data ends where the smallest present member ends; bytes
  // before the start offset are not part of it.
  const uint64_t usable = smallest > static_cast<uint64_t>(start) ? smallest - static_cast<uint64_t>(start) : 0;
  // With a smallest member of 1000 bytes, a start offset of 200 and d = 3, the array has 800 * 3 =
  // 2400 bytes. A product that overflows is capped.
  if (!CheckedMul(usable, d, &device.sizeBytes)) device.sizeBytes = UINT64_MAX;

  uint64_t dataCells = 0;
  for (size_t r = 0; r < matrix.rows.size(); ++r) {
    const std::vector<std::string>& texts = matrix.rows[r];
    RaidRow row;
    unsigned flags = 0;
    int missingData = 0;
    for (int t = 0; t < n; ++t) {
      if (static_cast<size_t>(t) >= form.members.size()) {
        device.raid.rows.clear();
        return Refuse(log, kTooManyMissing);
      }
      const std::string text = static_cast<size_t>(t) < texts.size() ? texts[t] : std::string();
      RaidCell cell;
      uint16_t key;
      // Data blocks take the keys 0 to d - 1, P takes n - 1 and Q takes n. RAID6 on four members
      // thus uses 0 and 1 for data, 3 for P and 4 for Q.
      if (text == "P") {
        cell.cellType = RaidParityP;
        key = static_cast<uint16_t>(n - 1);
      } else if (text == "Q") {
        cell.cellType = RaidParityQ;
        key = static_cast<uint16_t>(n);
      } else {
        cell.cellType = RaidData;
        // The matrix numbers blocks through the whole period, the key only within the row: with d
        // = 3, blocks 3, 4 and 5 of the second row become 0, 1 and 2.
        key = static_cast<uint16_t>(LeadingDecimal(text) % d);
      }
      const RaidMemberRow& member = form.members[t];
      cell.path = member.path;
      cell.memberSize = sizes[t];
      cell.missing = member.missing;
      // The first cell with a key wins; a later duplicate is neither stored nor counted as lost.
      if (row.cells.count(key)) continue;
      if (cell.missing) {
        if (cell.cellType == RaidParityP)
          flags += 4;
        else if (cell.cellType == RaidParityQ)
          flags += 8;
        else
          flags += ++missingData == 1 ? 1 : 2;
      }
      row.cells.emplace(key, std::move(cell));
    }
    // Every data block 0 .. d-1 must lie somewhere in the row, or offsets in
    // it would map to no member (or to the wrong one).
    for (uint32_t k = 0; k < d; ++k) {
      auto it = row.cells.find(static_cast<uint16_t>(k));
      // The type is tested as well because a parity key can fall below d: if row 0 holds four data
      // blocks and row 1 has a P, that P sits at key 3.
      if (it == row.cells.end() || it->second.cellType != RaidData) {
        device.raid.rows.clear();
        return Refuse(log, "RAID matrix row " + std::to_string(r) + " has no data block " + std::to_string(k) +
                               " (each row needs the data blocks 0 to " + std::to_string(d - 1) + ")");
      }
    }
    uint32_t rowData = 0;
    for (const auto& [key, cell] : row.cells)
      if (cell.cellType == RaidData) ++rowData;
    dataCells += rowData;
    row.rebuildClass = RebuildClass(flags);
    device.raid.rows.emplace(static_cast<uint16_t>(r), std::move(row));
  }

  device.sectorSize = 512;
  device.raid.blockSize = block;
  device.raid.startOffset = static_cast<uint64_t>(start);
  // RAID5 on four members has 4 rows of 3 data cells: with 64 KB blocks the period is 768 KB and
  // the stripe 192 KB.
  device.raid.periodBytes = uint64_t{block} * dataCells;
  device.raid.stripeBytes = uint64_t{block} * d;
  return true;
}

// False means that there was no device or the layout was refused. The old layout is reset first,
// and the kind is set only once the rows are built, before the device is opened.
bool SubmitRaid(DeviceInfo* device, const RaidForm& form, MessageSink* log) {
  if (device == nullptr) return Refuse(log, kNoRaidDevice);
  ResetDeviceLayout(*device);
  if (!BuildRaidRows(*device, form, log)) return false;
  device->kind = VirtualRaid;
  DeviceHandle h{device};
  if (!OpenDevice(h, AccessRead)) {
    LogOpenFailure(log, "error", device->displayName, LogError);
    // The array itself is built, so a failed open is only logged; the partition tables are then
    // not parsed.
    return true;
  }
  ParsePartitionTables(h, *device);
  CloseDevice(h);
  return true;
}

}  // namespace tessaly

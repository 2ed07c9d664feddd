#include "engine/scan/assemble_ntfs_record.h"

#include <algorithm>
#include <string>

namespace tessaly::assemble {

namespace {

constexpr uint32_t kAttrFileName = 0x30;
constexpr uint32_t kAttrData = 0x80;
constexpr uint32_t kAttrEnd = 0xFFFFFFFF;

// Update-sequence checks of the first KiB: the number at the offset byte 4
// names must end both 512-byte halves.
bool FirstKiBProtected(ByteView r, size_t* usaOffset) {
  const uint8_t offset = r.U8(4);
  if (offset != 0x30 && offset != 0x2A) return false;
  const uint16_t usn = r.U16(offset);
  if (!r.Has(0x3FE, 2) || r.U16(0x1FE) != usn || r.U16(0x3FE) != usn) return false;
  *usaOffset = offset;
  return true;
}

// Calls visit(type, attribute view) for each attribute in record order until
// it returns false or the walk ends (end marker, length 0, end of record).
template <typename Visit>
void WalkAttributes(ByteView record, Visit visit) {
  size_t offset = record.U16(0x14);
  while (record.Has(offset, 8)) {
    const uint32_t type = record.U32(offset);
    if (type == kAttrEnd) return;
    const uint32_t length = record.U32(offset + 4);
    if (length == 0 || !record.Has(offset, length)) return;
    if (!visit(type, record.Sub(offset, length))) return;
    offset += length;
  }
}

// The name of a resident file-name attribute.
std::u16string FileName(ByteView attribute) {
  if (attribute.U8(8) != 0) return {};
  const ByteView value = attribute.Sub(attribute.U16(0x14), attribute.U32(0x10));
  const uint8_t length = value.U8(0x40);
  std::u16string name;
  for (size_t i = 0; i < length && value.Has(0x42 + 2 * i, 2); ++i)
    name.push_back(static_cast<char16_t>(value.U16(0x42 + 2 * i)));
  return name;
}

}  // namespace

bool IsMftRecordZero(std::vector<uint8_t>& buffer, uint32_t recordSize) {
  ByteView r(buffer.data(), buffer.size());
  if (recordSize < 1024 || r.U32(0x1C) != recordSize || !r.Matches(0, "FILE")) return false;
  size_t usa = 0;
  if (!FirstKiBProtected(r, &usa)) return false;
  // Restore the words the update sequence stands in for.
  buffer[0x1FE] = r.U8(usa + 2);
  buffer[0x1FF] = r.U8(usa + 3);
  buffer[0x3FE] = r.U8(usa + 4);
  buffer[0x3FF] = r.U8(usa + 5);
  bool named = false;
  WalkAttributes(r.Sub(0, recordSize), [&](uint32_t type, ByteView attribute) {
    if (type == kAttrFileName && FileName(attribute) == u"$MFT") named = true;
    return !named;
  });
  return named;
}

void RunListMaxima(ByteView runList, int64_t& firstLcn, int64_t& maxEnd) {
  firstLcn = 0;
  maxEnd = 0;
  int64_t lcn = 0;
  bool first = true;
  size_t pos = 0;
  while (runList.Has(pos, 1)) {
    const uint8_t header = runList.U8(pos);
    if (header == 0) break;
    const size_t lengthSize = header & 0x0F, offsetSize = header >> 4;
    if (!runList.Has(pos + 1, lengthSize + offsetSize)) break;
    const uint64_t length = lengthSize >= 1 && lengthSize <= 4 ? runList.Le(pos + 1, lengthSize) : 0;
    if (offsetSize >= 1 && offsetSize <= 4) {
      uint64_t raw = runList.Le(pos + 1 + lengthSize, offsetSize);
      const unsigned bits = 8 * static_cast<unsigned>(offsetSize);
      if (raw >> (bits - 1)) raw |= ~uint64_t{0} << bits;  // sign-extend
      lcn += static_cast<int64_t>(raw);  // 4-byte deltas: no overflow in any realistic count
      maxEnd = std::max(maxEnd, lcn + static_cast<int64_t>(length));
    }
    if (first) firstLcn = offsetSize >= 1 && offsetSize <= 4 ? lcn : 0;
    first = false;
    pos += 1 + lengthSize + offsetSize;
  }
}

bool DecodeSystemFile(ByteView raw, std::u16string_view expected, SystemFileRuns& out) {
  // Work on a copy with the two fix-ups restored when they check out, so a
  // run list crossing a sector end is read with its real bytes.
  std::vector<uint8_t> copy(raw.data(), raw.data() + raw.size());
  ByteView record(copy.data(), copy.size());
  size_t usa = 0;
  if (FirstKiBProtected(record, &usa)) {
    copy[0x1FE] = record.U8(usa + 2);
    copy[0x1FF] = record.U8(usa + 3);
    copy[0x3FE] = record.U8(usa + 4);
    copy[0x3FF] = record.U8(usa + 5);
  }
  bool ok = false;
  WalkAttributes(record, [&](uint32_t type, ByteView attribute) {
    if (type == kAttrFileName) return FileName(attribute) == expected;
    if (type != kAttrData) return true;
    if (attribute.U8(8) != 1) return false;
    const uint64_t firstVcn = attribute.U64(0x10), lastVcn = attribute.U64(0x18);
    const uint64_t clusters = lastVcn - firstVcn + 1;
    if (clusters == 0 || lastVcn < firstVcn) return false;
    out.clusterSize = attribute.U64(0x28) / clusters;
    if (out.clusterSize == 0) return false;
    RunListMaxima(attribute.Sub(attribute.U16(0x20)), out.firstLcn, out.maxClusterEnd);
    ok = true;
    return false;
  });
  return ok;
}

}  // namespace tessaly::assemble

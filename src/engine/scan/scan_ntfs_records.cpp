// MFT FILE records and INDX blocks found by the deep scan. A record joins
// the run of records directly before it when its number follows on; the run
// keeps the highest cluster any of its records references.
#include <algorithm>

#include "engine/scan/scan_recognisers.h"

namespace tessaly::scan {
namespace {

constexpr uint32_t kNoRecordNumber = 0xFFFFFFFF;

struct RecordMaxima {
  uint64_t maxEnd = 0;
  uint32_t clusterSize = 0;
  uint64_t firstLcn = 0;
};

// Offset of the first attribute of `type`, or 0 when the walk does not meet
// it before an end marker, a zero length or the end of the record.
size_t FindAttribute(ByteView record, uint32_t type) {
  size_t at = record.U16(0x14);
  while (at != 0 && record.Has(at, 8)) {
    const uint32_t t = record.U32(at);
    if (t == 0xFFFFFFFF) return 0;
    const uint32_t length = record.U32(at + 4);
    if (length == 0) return 0;
    if (t == type) return at;
    at += length;
  }
  return 0;
}

int64_t SignExtend(uint64_t value, unsigned bytes) {
  const unsigned shift = 64 - 8 * bytes;
  return static_cast<int64_t>(value << shift) >> shift;
}

// Walks a run list from `at` to a zero header or the end of the record.
// Length and offset fields of 1 to 4 bytes count; a run without an offset
// field (sparse) raises the maximum to its length.
void DecodeRunList(ByteView record, size_t at, uint64_t* maxEnd, uint64_t* firstLcn) {
  int64_t lcn = 0;
  bool haveFirst = false;
  while (at < record.size()) {
    const uint8_t header = record.U8(at);
    if (header == 0) break;
    const unsigned lengthSize = header & 0x0F, offsetSize = header >> 4;
    if (!record.Has(at + 1, lengthSize + offsetSize)) break;
    const uint64_t length = lengthSize >= 1 && lengthSize <= 4 ? record.Le(at + 1, lengthSize) : 0;
    if (offsetSize == 0) {
      *maxEnd = std::max(*maxEnd, length);
    } else {
      if (offsetSize <= 4) lcn += SignExtend(record.Le(at + 1 + lengthSize, offsetSize), offsetSize);
      if (firstLcn != nullptr && !haveFirst) {
        *firstLcn = lcn > 0 ? static_cast<uint64_t>(lcn) : 0;
        haveFirst = true;
      }
      const int64_t end = lcn + static_cast<int64_t>(length);
      if (end > 0) *maxEnd = std::max(*maxEnd, static_cast<uint64_t>(end));
    }
    at += 1 + lengthSize + offsetSize;
  }
}

// Up to 2 MiB, the largest NTFS cluster.
bool IsClusterSize(uint64_t v) { return v >= 512 && v <= (uint64_t{2} << 20) && IsPowerOfTwo(v); }

// A directory's index allocation: the cluster size it implies, where it
// begins and the highest cluster its runs reach.
RecordMaxima DirectoryMaxima(ByteView record) {
  RecordMaxima m;
  const size_t a = FindAttribute(record, 0xA0);
  if (a == 0) return m;
  const uint64_t clusters = record.U64(a + 0x18) - record.U64(a + 0x10) + 1;
  const uint64_t allocated = record.U64(a + 0x28);
  if (clusters == 0 || allocated % clusters != 0 || !IsClusterSize(allocated / clusters)) return m;
  m.clusterSize = static_cast<uint32_t>(allocated / clusters);
  DecodeRunList(record, a + record.U16(a + 0x20), &m.maxEnd, &m.firstLcn);
  return m;
}

// The unnamed non-resident data attribute's highest cluster.
RecordMaxima FileMaxima(ByteView record, uint32_t allocatedSize) {
  RecordMaxima m;
  const size_t a = FindAttribute(record, 0x80);
  if (a == 0) return m;
  const uint16_t runList = record.U16(a + 0x20);
  if (record.U8(a + 9) != 0 || record.U8(a + 8) != 1 || runList == 0 || record.U32(a + 4) <= 0x18 ||
      runList >= allocatedSize)
    return m;
  DecodeRunList(record, a + runList, &m.maxEnd, nullptr);
  return m;
}

void AddDirRecord(ScanResult& result, uint32_t number, uint64_t runKey, MftRun& run, const RecordMaxima& m) {
  if (m.clusterSize == 0) return;
  result.dirRecords.emplace(number, DirRecordHit{runKey, m.firstLcn});
  if (run.clusterSize == 0) run.clusterSize = m.clusterSize;
}

void AddToMftRuns(ScanResult& result, uint64_t offset, uint32_t size, uint32_t number, const RecordMaxima& m) {
  auto& runs = result.mftRuns;
  auto holding = RunHolding(runs, offset, [](const MftRun& r) { return r.length; });
  if (holding != runs.end()) {
    // Seen before (a chunk scanned again): the run stays; its directory hit
    // is added again, as every overlapping scan does.
    holding->second.maxClusterEnd = std::max(holding->second.maxClusterEnd, m.maxEnd);
    AddDirRecord(result, number, holding->first, holding->second, m);
    return;
  }
  if (!runs.empty()) {
    auto last = std::prev(runs.end());
    MftRun& run = last->second;
    const bool adjacent = run.recordSize == size && last->first + run.length == offset;
    const bool follows =
        (run.firstRecord == kNoRecordNumber && number == kNoRecordNumber) ||
        (run.firstRecord != kNoRecordNumber && uint64_t{run.firstRecord} + run.length / size == number);
    if (adjacent && follows) {
      run.length += size;
      run.maxClusterEnd = std::max(run.maxClusterEnd, m.maxEnd);
      AddDirRecord(result, number, last->first, run, m);
      return;
    }
  }
  auto [it, inserted] = runs.emplace(offset, MftRun{number, size, size, 0, m.maxEnd});
  if (inserted) AddDirRecord(result, number, offset, it->second, m);
}

}  // namespace

bool CheckFileRecord(uint8_t* r, size_t available, uint32_t* number) {
  if (available < 1024 || Le32(r) != kFileMagic) return false;
  const uint8_t usaOffset = r[4];
  if (usaOffset != 0x30 && usaOffset != 0x2A) return false;
  const uint16_t sequence = Le16(r + usaOffset);
  if (Le16(r + 0x1FE) != sequence || Le16(r + 0x3FE) != sequence) return false;
  // Restore the protected last word of every 512-byte stride the record and
  // its update-sequence array cover (the first two were checked above).
  const uint32_t size = Le32(r + 0x1C);
  const size_t limit = std::min<size_t>(available, size < 1024 ? 1024 : size);
  const uint32_t strides = Le16(r + 6) > 2 ? Le16(r + 6) - 1u : 2u;
  for (uint32_t k = 0; k < strides; ++k) {
    const size_t at = size_t{k} * 512 + 510, from = usaOffset + 2 + 2 * size_t{k};
    if (at + 2 > limit || from + 2 > 1024) break;
    if (k >= 2 && Le16(r + at) != sequence) break;
    PutLe16(r + at, Le16(r + from));
  }
  *number = usaOffset == 0x2A ? kNoRecordNumber : Le32(r + 0x2C);
  return true;
}

bool ScanFileRecord(ScanResult& result, uint8_t* r, size_t available, uint32_t sectorSize, uint64_t offset,
                    uint64_t* advance) {
  const uint32_t size = Le32(r + 0x1C);
  uint32_t number = 0;
  if (size < 1024 || size % sectorSize != 0 || !CheckFileRecord(r, available, &number)) return false;
  const ByteView record(r, std::min<size_t>(available, size));
  const uint16_t flags = Le16(r + 0x16);
  const RecordMaxima m = flags == 2 || flags == 3 ? DirectoryMaxima(record) : FileMaxima(record, size);
  AddToMftRuns(result, offset, size, number, m);
  *advance = size;
  return true;
}

bool ScanIndexBlock(ScanResult& result, ByteView b, uint64_t remaining, uint64_t offset) {
  if (!b.Matches(0, "INDX")) return false;
  const uint64_t entry = uint64_t{b.U32(0x18)} + 0x18;
  if (remaining < 4 || entry >= remaining - 4) return false;
  if (b.U32(entry) < 4 || (b.U16(6) & 0x7FFF) == 0 || b.U16(b.U16(4)) != b.U16(0x1FE)) return false;
  const uint32_t parent = b.U32(entry + 0x10);
  if (parent < 5) return false;
  if (b.U64(0x10) == 0) result.indexBlocks.emplace(offset, parent);
  return true;
}

}  // namespace tessaly::scan

/*
 * Converts the scan hits, partitions and carved files of a device to the text fields of the list
 * records and back. Each row of the table near the middle ties a tag to its field types, a
 * function that walks one container and emits an array of values per entry, and a function that
 * puts such an array back. The three agree by position alone, so a field moved in one has to move
 * in the others. When a file is read, ParseField checks each field before the store function runs,
 * and the narrowing casts there rely on those checks.
 */
#include "engine/scanfile/scan_info_records.h"

#include <array>

#include "engine/scanfile/scan_info_format.h"
#include "engine/text/text_convert.h"

namespace tessaly::scaninfo {

namespace {

using F = FieldType;

FieldValue Num(uint64_t n) { return FieldValue{n, {}}; }
FieldValue Text(std::u16string_view t) { return FieldValue{0, t}; }
// Keeps the low 32 bits. Nothing is lost on a load, as ParseField refuses an Unsigned32 field
// above UINT32_MAX.
uint32_t U32(const FieldValue& v) { return static_cast<uint32_t>(v.number); }
// Keeps the low byte, so both spellings a SmallSigned field may have give the same result: "-1"
// and "255" each end up as 255.
uint8_t U8(const FieldValue& v) { return static_cast<uint8_t>(v.number); }

// "RBD": boot sectors.
constexpr F kBootFields[] = {F::Signed64,   F::SmallSigned, F::Unsigned32, F::Unsigned32, F::Unsigned32,
                             F::Unsigned32, F::Unsigned32,  F::Signed64,   F::Signed64,   F::Signed64};
void ListBoot(const DeviceInfo& d, const EntryEmitter& emit) {
  for (const auto& [key, b] : d.scanResult.bootSectors) {
    const FieldValue v[] = {Num(key), Num(b.kind), Num(b.a), Num(b.b), Num(b.c),
                            Num(b.d), Num(b.e),    Num(b.f), Num(b.g), Num(b.h)};
    emit(v);
  }
}
void StoreBoot(DeviceInfo& d, const FieldValue* v) {
  BootSectorHit b;
  b.kind = U8(v[1]);
  b.a = U32(v[2]);
  b.b = U32(v[3]);
  b.c = U32(v[4]);
  b.d = U32(v[5]);
  b.e = U32(v[6]);
  // The 64-bit fields travel as bit patterns. A value of 2^64 - 1 is written as "-1", parsed back
  // to -1 and cast to 2^64 - 1 again.
  b.f = v[7].number;
  b.g = v[8].number;
  b.h = v[9].number;
  // emplace does nothing when the key is already present; assigning through the key instead would
  // let the file replace the device's own hit.
  d.scanResult.bootSectors.emplace(v[0].number, b);
}

// "TFM": MFT runs.
constexpr F kMftFields[] = {F::Signed64, F::Unsigned32, F::Unsigned32, F::Unsigned32, F::Signed64, F::Signed64};
void ListMft(const DeviceInfo& d, const EntryEmitter& emit) {
  for (const auto& [key, r] : d.scanResult.mftRuns) {
    const FieldValue v[] = {Num(key),           Num(r.firstRecord), Num(r.recordSize),
                            Num(r.clusterSize), Num(r.length),      Num(r.maxClusterEnd)};
    emit(v);
  }
}
// The file has the cluster size before the length, while the positional MftRun initialiser in
// AddToMftRuns has the length first. Passing v[1] to v[5] straight into such an initialiser would
// swap the two.
void StoreMft(DeviceInfo& d, const FieldValue* v) {
  MftRun r;
  r.firstRecord = U32(v[1]);
  r.recordSize = U32(v[2]);
  r.clusterSize = U32(v[3]);
  r.length = v[4].number;
  r.maxClusterEnd = v[5].number;
  d.scanResult.mftRuns.emplace(v[0].number, r);
}

// "RDM": directory records; the multimap keeps every entry, repeats included.
constexpr F kDirRecordFields[] = {F::Unsigned32, F::Signed64, F::Signed64};
void ListDirRecords(const DeviceInfo& d, const EntryEmitter& emit) {
  for (const auto& [record, hit] : d.scanResult.dirRecords) {
    const FieldValue v[] = {Num(record), Num(hit.runStart), Num(hit.firstLcn)};
    emit(v);
  }
}
void StoreDirRecord(DeviceInfo& d, const FieldValue* v) {
  // A multimap places a new entry behind those with an equal key, so directory records sharing a
  // number keep their relative order through a save and a load.
  d.scanResult.dirRecords.emplace(U32(v[0]), DirRecordHit{v[1].number, v[2].number});
}

// "XDI": index blocks.
constexpr F kIndexFields[] = {F::Signed64, F::Unsigned32};
void ListIndex(const DeviceInfo& d, const EntryEmitter& emit) {
  for (const auto& [key, owner] : d.scanResult.indexBlocks) {
    const FieldValue v[] = {Num(key), Num(owner)};
    emit(v);
  }
}
void StoreIndex(DeviceInfo& d, const FieldValue* v) { d.scanResult.indexBlocks.emplace(v[0].number, U32(v[1])); }

// "FTB": FAT table starts.
constexpr F kFatTableFields[] = {F::Signed64, F::SmallSigned, F::Unsigned32};
void ListFatTables(const DeviceInfo& d, const EntryEmitter& emit) {
  for (const auto& [key, count] : d.scanResult.fatTables) {
    const FieldValue v[] = {Num(key.first), Num(key.second), Num(count)};
    emit(v);
  }
}
// The key is a pair, rebuilt from the first two fields. Entries at one offset that differ in the
// second half therefore stay separate.
void StoreFatTable(DeviceInfo& d, const FieldValue* v) {
  d.scanResult.fatTables.emplace(std::make_pair(v[0].number, U8(v[1])), U32(v[2]));
}

// "EFD": exFAT directory runs.
constexpr F kExfatDirFields[] = {F::Signed64, F::Unsigned32};
void ListExfatDirs(const DeviceInfo& d, const EntryEmitter& emit) {
  for (const auto& [key, length] : d.scanResult.exfatDirRuns) {
    const FieldValue v[] = {Num(key), Num(length)};
    emit(v);
  }
}
void StoreExfatDir(DeviceInfo& d, const FieldValue* v) { d.scanResult.exfatDirRuns.emplace(v[0].number, U32(v[1])); }

// "FDR" and "FLR": FAT directory runs with and without "." entries.
constexpr F kFatDirFields[] = {F::Signed64, F::Unsigned32, F::Unsigned32, F::Unsigned32};
void ListFatDirs(const std::map<uint64_t, FatDirRun>& runs, const EntryEmitter& emit) {
  for (const auto& [key, r] : runs) {
    const FieldValue v[] = {Num(key), Num(r.cluster), Num(r.parentCluster), Num(r.length)};
    emit(v);
  }
}
void StoreFatDir(std::map<uint64_t, FatDirRun>& runs, const FieldValue* v) {
  runs.emplace(v[0].number, FatDirRun{U32(v[1]), U32(v[2]), U32(v[3])});
}
// Both maps have the same type and field list, so only these four wrappers keep the two tags
// apart. A mix-up would still compile and would load runs into the wrong map.
void ListDotDirs(const DeviceInfo& d, const EntryEmitter& emit) { ListFatDirs(d.scanResult.fatDotDirs, emit); }
void StoreDotDir(DeviceInfo& d, const FieldValue* v) { StoreFatDir(d.scanResult.fatDotDirs, v); }
void ListDirRuns(const DeviceInfo& d, const EntryEmitter& emit) { ListFatDirs(d.scanResult.fatDirRuns, emit); }
void StoreDirRun(DeviceInfo& d, const FieldValue* v) { StoreFatDir(d.scanResult.fatDirRuns, v); }

// A partition text as it is written. The reader splits fields at every ";",
// so a ";" in a text (an image path such as "/cases/a;b.img", a label) would
// shift the rest of the record and lose every later partition and the carved
// files; it is written as the fullwidth semicolon instead.
std::u16string PartitionText(const std::string& utf8) {
  std::u16string text = Utf8ToWide(utf8);
  // One code unit replaces one code unit. StorePartition does not turn it back, so a loaded text
  // keeps the fullwidth character.
  for (char16_t& c : text)
    if (c == kSeparator) c = u'\uFF1B';
  return text;
}

// "TAP": every partition a scan, quick scan or carving made (origin not 0)
// and every one a scan information file brought (whatever its origin, so a
// loaded file saves whole), all fields in their declared order. Appended as
// they are when read.
constexpr F kPartitionFields[] = {F::Text,       F::Text,       F::Text,       F::Text,       F::SmallSigned,
                                  F::SmallSigned, F::Unsigned32, F::Unsigned32, F::Unsigned32, F::Unsigned32,
                                  F::Unsigned32,  F::Signed64,   F::Signed64,   F::Signed64,   F::Signed64,
                                  F::Signed64};
void ListPartitions(const DeviceInfo& d, const EntryEmitter& emit) {
  for (const PartitionInfo& p : d.partitions) {
    if (p.origin == OriginTable && !p.fromScanInfo) continue;
    // Named locals, because the values below only refer to these strings, which have to live until
    // emit returns.
    const std::u16string devicePath = PartitionText(p.devicePath), name = PartitionText(p.name),
                         label = PartitionText(p.label), fsName = PartitionText(p.fsName);
    // Sixteen values, exactly the reader's kMaxFields. With one more field, ReadList would refuse
    // the whole record unless that limit is raised too.
    const FieldValue v[] = {Text(devicePath),     Text(name),          Text(label),         Text(fsName),
                            Num(p.spareByte),     Num(p.origin),       Num(p.recordSize),   Num(p.clusterSize),
                            Num(p.auxValue),      Num(p.bytesPerSector), Num(p.rootLocation), Num(p.clusterBase),
                            Num(p.startOffset),   Num(p.sizeBytes),    Num(p.firstTableOffset),
                            Num(p.secondTableOffset)};
    emit(v);
  }
}
void StorePartition(DeviceInfo& d, const FieldValue* v) {
  PartitionInfo p;
  // The texts are views into the reader's buffer, which its next read overwrites; the conversion
  // gives the partition strings of its own.
  p.devicePath = WideToUtf8(v[0].text);
  p.name = WideToUtf8(v[1].text);
  p.label = WideToUtf8(v[2].text);
  p.fsName = WideToUtf8(v[3].text);
  p.spareByte = U8(v[4]);
  p.origin = U8(v[5]);
  p.recordSize = U32(v[6]);
  p.clusterSize = U32(v[7]);
  p.auxValue = U32(v[8]);
  p.bytesPerSector = U32(v[9]);
  p.rootLocation = U32(v[10]);
  p.clusterBase = v[11].number;
  p.startOffset = v[12].number;
  p.sizeBytes = v[13].number;
  p.firstTableOffset = v[14].number;
  p.secondTableOffset = v[15].number;
  p.fromScanInfo = true;
  d.partitions.push_back(std::move(p));
}

// "TYP": carved files.
constexpr F kCarvedFields[] = {F::Unsigned64, F::Unsigned32, F::Unsigned64};
void ListCarved(const DeviceInfo& d, const EntryEmitter& emit) {
  for (const auto& [offset, hit] : d.carvedFiles) {
    // Offset and size are Unsigned64 here, so a value with the top bit set is written as a large
    // positive number, not as a negative one like the Signed64 fields of the scan hits.
    const FieldValue v[] = {Num(offset), Num(hit.type), Num(hit.size)};
    emit(v);
  }
}
void StoreCarved(DeviceInfo& d, const FieldValue* v) {
  d.carvedFiles.emplace(v[0].number, CarvedFileHit{U32(v[1]), v[2].number});
}

// Reading finds rows by tag and accepts the records in any sequence, but the rows stand in
// kListTags order, the order of the file. The file carries no field counts, so adding or dropping
// a field makes existing files parse at shifted positions.
const std::array<ListRecord, 10> kRecords = {{
    {u"RBD", kBootFields, ListBoot, StoreBoot},
    {u"TFM", kMftFields, ListMft, StoreMft},
    {u"RDM", kDirRecordFields, ListDirRecords, StoreDirRecord},
    {u"XDI", kIndexFields, ListIndex, StoreIndex},
    {u"FTB", kFatTableFields, ListFatTables, StoreFatTable},
    {u"EFD", kExfatDirFields, ListExfatDirs, StoreExfatDir},
    {u"FDR", kFatDirFields, ListDotDirs, StoreDotDir},
    {u"FLR", kFatDirFields, ListDirRuns, StoreDirRun},
    {u"TAP", kPartitionFields, ListPartitions, StorePartition, true},
    {u"TYP", kCarvedFields, ListCarved, StoreCarved},
}};

}  // namespace

std::span<const ListRecord> ListRecords() { return kRecords; }

// Null also for the scan range tag, which has no row; ReadRecords tests for that tag itself and
// takes any other null as the end of the records.
const ListRecord* FindListRecord(std::u16string_view tag) {
  for (const ListRecord& r : kRecords)
    if (r.tag == tag) return &r;
  return nullptr;
}

void AppendUnsigned(std::u16string& out, uint64_t value) {
  // UINT64_MAX has 20 decimal digits, so the buffer fits every value.
  char16_t digits[20];
  size_t n = 0;
  // Digits come out lowest first and are pushed in reverse: 305 is stored as 5, 0, 3. The body
  // runs once even for 0, giving "0"; an empty field would be refused by ParseUnsigned.
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

void AppendSigned(std::u16string& out, int64_t value) {
  if (value < 0) {
    out.push_back(u'-');
    // Negating through unsigned arithmetic keeps INT64_MIN exact.
    AppendUnsigned(out, ~static_cast<uint64_t>(value) + 1);
  } else {
    AppendUnsigned(out, static_cast<uint64_t>(value));
  }
}

// Accepts decimal digits only, with no sign or blank, and leaves *value untouched on failure.
// `max` must be at least 9, or `max - digit` could wrap.
bool ParseUnsigned(std::u16string_view text, uint64_t max, uint64_t* value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    const uint64_t digit = c - u'0';
    // Tests before multiplying, so v cannot overflow. With max 255 and v = 25, digit 5 gives (255
    // - 5) / 10 = 25 and passes, while digit 6 gives 249 / 10 = 24 and fails.
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

bool ParseSigned(std::u16string_view text, int64_t* value) {
  const bool negative = !text.empty() && text.front() == u'-';
  if (negative) text.remove_prefix(1);
  uint64_t magnitude = 0;
  // The negative side reaches one further, so INT64_MIN parses. A lone "-" leaves an empty text,
  // which ParseUnsigned refuses.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (!ParseUnsigned(text, limit, &magnitude)) return false;
  *value = negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
  return true;
}

void AppendField(std::u16string& out, FieldType type, const FieldValue& value) {
  switch (type) {
    case FieldType::Signed64:
      AppendSigned(out, static_cast<int64_t>(value.number));
      break;
    case FieldType::Unsigned64:
    case FieldType::Unsigned32:
    case FieldType::SmallSigned:  // byte fields are written from unsigned bytes
      AppendUnsigned(out, value.number);
      break;
    case FieldType::Text:
      out.append(value.text);
      break;
  }
  // The separator follows the last field of an entry too; the reader finds a field's end only by
  // it. An empty text is thus a bare ";".
  out.push_back(kSeparator);
}

bool ParseField(std::u16string_view text, FieldType type, FieldValue* value) {
  int64_t s = 0;
  switch (type) {
    case FieldType::Signed64:
      if (!ParseSigned(text, &s)) return false;
      value->number = static_cast<uint64_t>(s);
      return true;
    case FieldType::Unsigned64:
      return ParseUnsigned(text, UINT64_MAX, &value->number);
    case FieldType::Unsigned32:
      return ParseUnsigned(text, UINT32_MAX, &value->number);
    case FieldType::SmallSigned:
      // A byte written as a signed or an unsigned number; nothing wider.
      if (!ParseSigned(text, &s) || s < -128 || s > 255) return false;
      // A negative byte is sign-extended to 64 bits here, and U8 cuts it back to its low byte when
      // the entry is stored.
      value->number = static_cast<uint64_t>(s);
      return true;
    case FieldType::Text:
      // Any text passes, even an empty one. Only the view is kept, so it is valid no longer than
      // the caller's buffer.
      value->text = text;
      return true;
  }
  return false;
}

}  // namespace tessaly::scaninfo

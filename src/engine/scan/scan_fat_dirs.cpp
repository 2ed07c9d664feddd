// FAT directory sectors: a sector that starts with "." and ".." entries, or
// one whose every 32-byte entry is a plausible short entry or long-name
// chain. Neighbouring sectors merge into runs of at most two sectors.
#include "engine/scan/scan_recognisers.h"

namespace tessaly::scan {
namespace {

constexpr uint32_t kEntry = 32;

bool IsCaseByte(uint8_t b) { return b == 0 || b == 0x08 || b == 0x10 || b == 0x18; }

bool AllBytes(const uint8_t* p, size_t n, uint8_t value) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != value) return false;
  return true;
}

bool TimeValid(uint16_t t) { return (t & 0x1F) <= 29 && ((t >> 5) & 0x3F) <= 59 && (t >> 11) <= 23; }

enum class Entry { Ok, Skip, Bad };

Entry ShortEntry(const uint8_t* e, bool first) {
  if (!first && AllBytes(e, 16, 0)) return Entry::Skip;
  if (e[0] == 0 || !IsCaseByte(e[0x0C])) return Entry::Bad;
  const uint8_t attr = e[0x0B];
  if (attr == 0 || attr > 0x27 || (attr & 0x18) == 0x18) return Entry::Bad;
  if (attr == 0x08 && (Le32(e + 0x1C) != 0 || Le16(e + 0x14) != 0 || Le16(e + 0x1A) != 0)) return Entry::Bad;
  if (!TimeValid(Le16(e + 0x0E)) || ((Le16(e + 0x10) >> 5) & 0x0F) > 12) return Entry::Bad;
  const uint16_t time = Le16(e + 0x16), date = Le16(e + 0x18);
  if (time == 0 || date == 0 || !TimeValid(time)) return Entry::Bad;
  const unsigned day = date & 0x1F, month = (date >> 5) & 0x0F;
  return day >= 1 && month >= 1 && month <= 12 ? Entry::Ok : Entry::Bad;
}

// A long-name chain from entry `i`; on success *next is the entry after it.
bool LongNameChain(const uint8_t* s, uint32_t count, uint32_t i, uint32_t* next) {
  const uint8_t* first = s + i * kEntry;
  const uint8_t b = first[0], checksum = first[0x0D];
  if (b == 0) return false;
  uint32_t j = i + 1;
  if (b == 0xE5) {
    if (!IsCaseByte(first[0x0C])) return false;
    for (; j < count && s[j * kEntry + 0x0B] == 0x0F; ++j) {
      const uint8_t* e = s + j * kEntry;
      if (!IsCaseByte(e[0x0C]) || e[0] != 0xE5 || e[0x0D] != checksum) return false;
    }
  } else {
    const uint32_t length = b > 0x40 ? b - 0x40u : b;
    for (; j < i + length && j < count; ++j) {
      const uint8_t* e = s + j * kEntry;
      if (e[0x0B] != 0x0F || e[0] != length - (j - i) || e[0x0D] != checksum) return false;
    }
  }
  *next = j;
  return true;
}

// Every entry of a sector without "." entries: short entries, and a
// long-name chain wherever an entry carries the long-name attribute.
bool EntriesPlausible(const uint8_t* s, uint32_t sectorSize) {
  const uint32_t count = sectorSize / kEntry;
  uint32_t i = 0;
  while (i < count) {
    const uint8_t* e = s + i * kEntry;
    if (e[0x0B] == 0x0F) {
      if (!LongNameChain(s, count, i, &i)) return false;
      if (i == count) return true;
      if (AllBytes(s + i * kEntry, 8, 0)) return false;
      continue;
    }
    if (ShortEntry(e, i == 0) == Entry::Bad) return false;
    ++i;
  }
  return true;
}

bool DotEntries(const uint8_t* s) {
  return AllBytes(s + 1, 10, ' ') && s[0x20] == '.' && s[0x21] == '.' && AllBytes(s + 0x22, 9, ' ') &&
         IsCaseByte(s[0x0C]);
}

uint32_t EntryCluster(const uint8_t* e) { return (uint32_t{Le16(e + 0x14)} << 16) | Le16(e + 0x1A); }

}  // namespace

bool ScanFatDirSector(ScanResult& result, const uint8_t* s, uint32_t sectorSize, uint64_t offset) {
  if (s[0] == '.') {
    if (!DotEntries(s)) return false;
    const uint32_t cluster = EntryCluster(s);
    if (cluster < 2) return false;
    result.fatDotDirs.emplace(offset, FatDirRun{cluster, EntryCluster(s + kEntry), sectorSize});
    return true;
  }
  // Cheap refusals before the entry walk: an empty first entry or an
  // attribute byte no directory entry carries.
  if (s[0] == 0 || s[0x0B] == 0 || s[0x0B] > 0x27 || !EntriesPlausible(s, sectorSize)) return false;
  auto lengthOf = [](const FatDirRun& r) { return uint64_t{r.length}; };
  if (RunHolding(result.fatDotDirs, offset, lengthOf) != result.fatDotDirs.end() ||
      RunHolding(result.fatDirRuns, offset, lengthOf) != result.fatDirRuns.end())
    return true;  // scanned before
  // A run grows only when it starts one sector before this one, so runs
  // stop at two sectors.
  for (auto* runs : {&result.fatDotDirs, &result.fatDirRuns}) {
    if (runs->empty()) continue;
    auto last = std::prev(runs->end());
    if (last->first + sectorSize == offset) {
      last->second.length += sectorSize;
      return true;
    }
  }
  result.fatDirRuns.emplace(offset, FatDirRun{0, 0, sectorSize});
  return true;
}

}  // namespace tessaly::scan

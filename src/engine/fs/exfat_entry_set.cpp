/*
 * Decodes one exFAT entry set from a directory buffer into an EntrySet. The first two entries
 * decide whether a set starts there, then the secondaries fill the stream fields and the name. The
 * resulting entryCount tells the caller how far to advance.
 */
#include "engine/fs/exfat_entry_set.h"

namespace tessaly::exfat {

namespace {

constexpr size_t kNameCharsPerEntry = 15;

// Appends the characters of one name entry up to the first 0x0000; returns
// false once the name has ended.
bool AppendNamePart(ByteView entry, std::u16string* name) {
  for (size_t i = 0; i < kNameCharsPerEntry; ++i) {
    const char16_t ch = entry.U16(2 + 2 * i);
    if (ch == 0) return false;
    name->push_back(ch);
  }
  return true;
}

}  // namespace

bool ParseEntrySet(ByteView dir, size_t pos, EntrySet* set) {
  if (!dir.Has(pos, 2 * kEntryBytes)) return false;
  const uint8_t type = dir.U8(pos);
  const uint8_t next = dir.U8(pos + kEntryBytes);
  if (!(type == kFileEntry && next == kStreamEntry) && !(type == kDeletedFileEntry && next == kDeletedStreamEntry))
    return false;

  *set = EntrySet{};
  set->deleted = type == kDeletedFileEntry;
  set->attributes = dir.U16(pos + 4);
  set->createStamp = dir.U32(pos + 8);
  set->modifyStamp = dir.U32(pos + 12);
  set->accessStamp = dir.U32(pos + 16);
  set->createZone = dir.U8(pos + 22);
  set->modifyZone = dir.U8(pos + 23);
  set->accessZone = dir.U8(pos + 24);
  set->entryCount = 1;

  const uint8_t secondaries = dir.U8(pos + 1);
  // With entryCount still 1, the caller steps over the file entry alone and tries the entries
  // after it.
  if (secondaries > kMaxSecondaryCount) return true;  // damaged set: no name, cluster 0, size 0

  // A 20-character name takes 15 characters from its first name entry and 5 from the second, whose
  // 0x0000 then closes the name.
  bool nameOpen = true;
  for (size_t i = 1; i <= secondaries; ++i) {
    const size_t at = pos + i * kEntryBytes;
    if (!dir.Has(at, kEntryBytes)) break;
    const ByteView entry = dir.Sub(at, kEntryBytes);
    const uint8_t t = entry.U8(0);
    if (t == kStreamEntry || t == kDeletedStreamEntry) {
      set->streamFlags = entry.U8(1);
      set->firstCluster = entry.U32(20);
      set->dataLength = entry.U64(24);
    } else if ((t == kNameEntry || t == kDeletedNameEntry) && nameOpen) {
      nameOpen = AppendNamePart(entry, &set->name);
    }
    // Entries of other types count too, so the caller skips them with the set.
    ++set->entryCount;
  }
  return true;
}

}  // namespace tessaly::exfat

// Internal to the exFAT reader: one directory entry set (a file entry, its
// stream extension and its name entries) decoded from a directory buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/util/bytes.h"

namespace tessaly::exfat {

constexpr size_t kEntryBytes = 32;
// More secondaries than a stream extension and 17 name entries (255
// characters) is taken as damage: none of them is read.
constexpr uint8_t kMaxSecondaryCount = 18;

constexpr uint8_t kFileEntry = 0x85, kDeletedFileEntry = 0x05;
constexpr uint8_t kStreamEntry = 0xC0, kDeletedStreamEntry = 0x40;
constexpr uint8_t kNameEntry = 0xC1, kDeletedNameEntry = 0x41;
constexpr uint16_t kAttributeDirectory = 0x10;

struct EntrySet {
  bool deleted = false;
  uint16_t attributes = 0;
  uint32_t createStamp = 0, modifyStamp = 0, accessStamp = 0;  // low half time, high half date
  uint8_t createZone = 0, modifyZone = 0, accessZone = 0;       // UTC-offset bytes
  uint8_t streamFlags = 0;
  uint32_t firstCluster = 0;
  uint64_t dataLength = 0;
  std::u16string name;
  size_t entryCount = 0;  // entries taken from the buffer, the file entry included

  bool IsDirectory() const { return (attributes & kAttributeDirectory) != 0; }
};

// Decodes the set that starts at byte `pos` of `dir`: a live set is 0x85
// followed by 0xC0, a deleted one 0x05 followed by 0x40. Returns false when
// no set starts there.
bool ParseEntrySet(ByteView dir, size_t pos, EntrySet* set);

}  // namespace tessaly::exfat

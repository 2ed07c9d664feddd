// FAT directory entries: classification by attribute byte and the names of
// short (8.3) and long-name entries.
#pragma once

#include <array>
#include <string>

#include "engine/util/bytes.h"

namespace tessaly::fat {

constexpr size_t kEntrySize = 32;
constexpr uint8_t kDeletedMark = 0xE5;
constexpr uint8_t kLongNameAttribute = 0x0F;

enum class EntryClass { Other, File, LongName, Directory };

// What an entry is, by its attribute byte; volume labels and other values
// are Other and passed over.
EntryClass ClassifyEntry(uint8_t attribute);

// The display name of a short entry: base and extension each without
// trailing blanks, joined by "." when the extension is not blank; a deleted
// mark shows as "?". Bytes are
// decoded with the ANSI code page; the lower-case bits of byte 12 (3: base,
// 4: extension) are honoured.
std::u16string ShortName(ByteView entry);

// The 11 raw name bytes of a short entry, as kept beside a long name.
std::array<uint8_t, 11> ShortNameBytes(ByteView entry);
// The text of kept short-name bytes as ShortName shows it without case bits
// (the stored upper case), "?" for a deleted mark; empty for all-zero bytes.
std::u16string ShortNameText(const std::array<uint8_t, 11>& raw);

// The characters of one long-name entry. A run's pieces come last part
// first on disk, so the name is the pieces joined in reverse order.
std::u16string LongNamePiece(ByteView entry);

}  // namespace tessaly::fat

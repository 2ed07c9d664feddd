#include "engine/fs/fat_names.h"

#include "engine/text/text_convert.h"

namespace tessaly::fat {

namespace {

std::u16string Decode(const uint8_t* bytes, size_t length, bool lower) {
  std::u16string out;
  bool ascii = true;
  for (size_t i = 0; i < length; ++i) ascii = ascii && bytes[i] < 0x80;
  if (ascii) {
    out.assign(bytes, bytes + length);
  } else {
    out = AnsiToWide(reinterpret_cast<const char*>(bytes), length);
  }
  // Case bits apply to the ASCII letters only; decoded double-byte
  // characters are left as they are.
  if (lower)
    for (char16_t& c : out)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// Appends the UTF-16 units of [offset, offset + 2 x count) up to the first zero.
// Appends up to `count` units; false once the NUL that ends the name is met.
bool AppendUnits(ByteView entry, size_t offset, size_t count, std::u16string& out) {
  for (size_t i = 0; i < count; ++i) {
    char16_t unit = entry.U16(offset + 2 * i);
    if (unit == 0) return false;
    out.push_back(unit);
  }
  return true;
}

}  // namespace

EntryClass ClassifyEntry(uint8_t a) {
  if (a == kLongNameAttribute) return EntryClass::LongName;
  if (a <= 0x07 || (a >= 0x20 && a <= 0x27)) return EntryClass::File;
  if ((a >= 0x10 && a <= 0x17) || a == 0x30 || a == 0x32 || a == 0x34 || a == 0x36) return EntryClass::Directory;
  return EntryClass::Other;
}

namespace {

std::u16string FormatShortName(std::array<uint8_t, 11> raw, uint8_t caseBits) {
  std::u16string name;
  size_t baseLength = 8;
  while (baseLength > 1 && raw[baseLength - 1] == ' ') --baseLength;
  if (raw[0] == kDeletedMark) {
    name = u"?";
    name += Decode(raw.data() + 1, baseLength - 1, caseBits & 0x08);
  } else {
    // A stored 0x05 stands for a first byte 0xE5 (a lead byte in several
    // double-byte code pages), which would otherwise read as "deleted".
    if (raw[0] == 0x05) raw[0] = kDeletedMark;
    name = Decode(raw.data(), baseLength, caseBits & 0x08);
  }
  // The extension loses its padding blanks like the base: "X.C", not "X.C  ".
  size_t extensionLength = 3;
  while (extensionLength > 0 && raw[8 + extensionLength - 1] == ' ') --extensionLength;
  if (extensionLength > 0) {
    name += u'.';
    name += Decode(raw.data() + 8, extensionLength, caseBits & 0x10);
  }
  return name;
}

}  // namespace

std::array<uint8_t, 11> ShortNameBytes(ByteView entry) {
  std::array<uint8_t, 11> raw{};
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = entry.U8(i);
  return raw;
}

std::u16string ShortName(ByteView entry) { return FormatShortName(ShortNameBytes(entry), entry.U8(12)); }

std::u16string ShortNameText(const std::array<uint8_t, 11>& raw) {
  if (raw[0] == 0) return {};
  return FormatShortName(raw, 0);
}

std::u16string LongNamePiece(ByteView entry) {
  std::u16string piece;
  // The name ends at its NUL: whatever the entry holds after it is padding
  // or leftovers, never part of the name.
  if (!AppendUnits(entry, 1, 5, piece)) return piece;
  if (entry.U32(14) != 0xFFFFFFFF && !AppendUnits(entry, 14, 6, piece)) return piece;
  if (entry.U32(28) != 0xFFFFFFFF) AppendUnits(entry, 28, 2, piece);
  return piece;
}

}  // namespace tessaly::fat

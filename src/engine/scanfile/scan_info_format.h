// The byte layout of a scan information file, shared by its writer and its
// reader. The file is a run of UTF-16LE text records without byte-order mark
// or line breaks:
//
//   ENY;<key>;DNE                      header, masked with kHeaderMask
//   BSN;<start>;<scanned>;<length>;DNE scan range
//   RBD;<entries>DNE ... TYP;<entries>DNE   the ten list records, in kListTags order
//
// Every byte after the header is xor-ed with the file key, a byte the writer
// picks per file and names in the header. In a list record every field of
// every entry is followed by ";".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessaly::scaninfo {

// Xor mask of the header record (the file key is not known before it is read).
constexpr uint8_t kHeaderMask = 0x5C;

constexpr std::u16string_view kHeaderTag = u"ENY";
constexpr std::u16string_view kRangeTag = u"BSN";
constexpr std::u16string_view kTerminator = u"DNE";
constexpr char16_t kSeparator = u';';
constexpr size_t kTagUnits = 3;
// A tag and its ";" in the file: 4 code units.
constexpr uint64_t kTagBytes = 2 * (kTagUnits + 1);

// The list records in the order they are written.
constexpr std::array<std::u16string_view, 10> kListTags = {u"RBD", u"TFM", u"RDM", u"XDI", u"FTB",
                                                           u"EFD", u"FDR", u"FLR", u"TAP", u"TYP"};

// One write carries at most this many entries of a list record, so a record
// of millions of entries is never held as one text.
constexpr size_t kEntriesPerWrite = 15000;
// List records are read through windows of this many bytes.
constexpr uint32_t kReadWindowBytes = 1024 * 1024;

// The file key lies in [kMinFileKey, kMinFileKey + 59) when the writer picks it.
constexpr uint8_t kMinFileKey = 128;

// Xors every byte of [data, data + size) with `mask`.
inline void MaskBytes(uint8_t* data, size_t size, uint8_t mask) {
  for (size_t i = 0; i < size; ++i) data[i] ^= mask;
}

}  // namespace tessaly::scaninfo

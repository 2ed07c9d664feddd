// The identity texts of a disk's storage descriptor (vendor, product,
// revision, serial). Some drivers hand them over as hexadecimal digits of the
// ATA bytes, byte-swapped in pairs as ATA stores its strings; others as plain
// text. Pure text work, shared by every platform that reads such descriptors.
#pragma once

#include <string>
#include <string_view>

namespace tessaly::platform {

// Reads `raw` two characters at a time (lower-cased, blanks as "0"): when
// every pair is a hexadecimal byte that is printable (or zero, which ends the
// text), the text is those bytes; otherwise it is `raw` up to its first
// non-printable character. With `swapPairs`, every two bytes of the result
// change places. Leading and trailing white space is removed.
std::string DecodeIdentityText(std::string_view raw, bool swapPairs);

// The serial number of ATA IDENTIFY data (512 bytes): words 10 to 19, each
// word's high byte first, trailing blanks removed; empty when `identify` is
// too short.
std::string AtaIdentifySerial(std::string_view identify);

// `text` without leading and trailing white space.
std::string TrimSpace(std::string_view text);

}  // namespace tessaly::platform

// $ATTRIBUTE_LIST: reading the extension records that hold the rest of a
// file's attributes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fs/ntfs_reader.h"
#include "engine/util/bytes.h"

namespace tessaly {

// Longest attribute list read from the device when it is non-resident
// (NTFS itself never lets a list grow past 256 KiB).
constexpr uint64_t kMaxAttributeListBytes = 256 * 1024;

// Finds the MFT extent that holds record `number`; yields the record's
// absolute offset and the extent's record size.
bool LocateMftRecord(const MountContext& context, uint64_t number, uint64_t* offset, uint32_t* recordSize);

// Reads the clusters of the non-resident attribute list of record
// `recordNumber` (the attribute bytes in `attribute`) into `out`: at most
// kMaxAttributeListBytes, only clusters inside the partition. What cannot be
// read stays zero and is logged as a warning; false when nothing is usable.
bool LoadNonResidentAttributeList(MountContext& context, DeviceHandle& handle, ByteView attribute,
                                  uint32_t recordNumber, std::vector<uint8_t>& out);

// For every entry of `list` that names a $STANDARD_INFORMATION, $FILE_NAME
// or $DATA attribute in another record than info.recordNumber, reads that
// record once and parses it in extension mode into `info`. Entries naming
// records outside the MFT, and named records that do not belong to this
// file, are skipped with one warning line per kind.
void FollowAttributeList(MountContext& context, DeviceHandle& handle, ByteView list, MftRecordInfo& info);

}  // namespace tessaly

// The times a saved file or folder takes from its node: NTFS times are UTC
// instants, and so are exFAT times that carry their UTC offset; other FAT
// and exFAT times carry no zone and are read as local time.
#pragma once

#include <cstdint>

#include "engine/fs/file_tree.h"
#include "platform/platform_times.h"

namespace tessaly {

struct NodeTimes {
  platform::FileStamp modify;
  platform::FileStamp access;  // the modification time where the node has no access time
};

// FILETIME (100 ns since 1601-01-01 UTC); 0 means none.
platform::FileStamp StampFromFileTime(uint64_t filetime);
// A FAT date and time word pair as local time; an impossible date means none.
platform::FileStamp StampFromDos(uint16_t date, uint16_t time);
// An exFAT timestamp with its UTC-offset byte: the instant it names when the
// offset is there, else as StampFromDos.
platform::FileStamp StampFromExfat(uint16_t date, uint16_t time, uint8_t utcOffset);

NodeTimes TimesOf(const RecordNode& node);
NodeTimes TimesOf(const ClusterNode& node);

}  // namespace tessaly

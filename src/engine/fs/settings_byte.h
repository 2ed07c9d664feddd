// The settings byte of a mounted partition: bits 0-2 are the save options,
// bits 3-5 the filter's check boxes. One byte, so the save dialog and the
// filter dialog share what the operator chose.
#pragma once

#include <cstdint>

namespace tessaly {

enum SaveOptionBits : uint8_t {
  SaveSkipExisting = 0x01,  // a file whose target name exists is skipped (clear: "#%d" variant)
  SaveNoRepair = 0x02,      // a damaged name is not repaired, the entry is not written
  SaveFollowChains = 0x04,  // live FAT-family files are read through their cluster chain
};

constexpr uint8_t kShowDeletedBit = 0x08;
constexpr uint8_t kShowNormalBit = 0x10;
constexpr uint8_t kEmptyFoldersBit = 0x20;  // stored only

}  // namespace tessaly

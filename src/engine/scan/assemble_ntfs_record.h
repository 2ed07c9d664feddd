// The few MFT record checks the NTFS pass of the assembly needs: is this
// record 0 of an MFT, and where do the data runs of $MFT or $MFTMirr lie.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/util/bytes.h"

namespace tessaly::assemble {

// Checks the first record of `buffer` as record 0 of an MFT of `recordSize`
// bytes: allocated size equal to it and at least 1024, "FILE", an
// update-sequence offset of 0x30 or 0x2A whose number ends both 512-byte
// halves of the first KiB, and, with those two words restored (in place), a
// file-name attribute carrying "$MFT".
bool IsMftRecordZero(std::vector<uint8_t>& buffer, uint32_t recordSize);

// What the data attribute of $MFT or $MFTMirr says about its volume.
struct SystemFileRuns {
  int64_t firstLcn = 0;       // cluster of the first run
  uint64_t clusterSize = 0;   // allocated size / clusters the attribute spans
  int64_t maxClusterEnd = 0;  // largest cluster + length over the runs with an offset
};

// Decodes record `record` (recordSize bytes, fix-ups applied when they check
// out) expecting the file name `expected` in every file-name attribute met
// before the first data attribute. False when a name differs, the record has
// no non-resident data attribute, or its sizes give no cluster size.
bool DecodeSystemFile(ByteView record, std::u16string_view expected, SystemFileRuns& out);

// The run-list maxima of the deep scan: length fields of 1 to 4 bytes
// (unsigned), offset fields of 1 to 4 bytes (signed, added to the running
// cluster); other widths give length 0 or add nothing. Stops at a 0 header or
// at the end of `runList`. `firstLcn` is the cluster of the first run (0 when
// it has no offset); `maxEnd` the largest cluster + length of the runs that
// have an offset.
void RunListMaxima(ByteView runList, int64_t& firstLcn, int64_t& maxEnd);

}  // namespace tessaly::assemble

// The signature tests of file-system detection. Each recogniser looks at the
// first 2050 sectors of a volume (B, zero-filled past what the device
// delivered) and, when its tests pass, fills the geometry fields of the
// record and returns true. A recogniser that does not match leaves the
// record untouched. Every shift or exponent taken from B is range-checked
// first; a value out of range means "does not match".
#pragma once

#include <cstdint>
#include <string>

#include "engine/device/partition_info.h"
#include "engine/util/bytes.h"

namespace tessaly {

// Boot-sector file systems (NTFS, FAT32, FAT16, FAT12, EXFAT): labels are read
// separately by ReadVolumeLabel.
bool RecogniseNtfs(ByteView b, PartitionInfo& p);
bool RecogniseFat32(ByteView b, PartitionInfo& p);
bool RecogniseFat16(ByteView b, PartitionInfo& p);
bool RecogniseFat12(ByteView b, PartitionInfo& p);
bool RecogniseExfat(ByteView b, PartitionInfo& p);

// VMware and Apple volumes.
bool RecogniseVmfs(ByteView b, PartitionInfo& p);
bool RecogniseHfsFamily(ByteView b, PartitionInfo& p);

// Unix file systems.
bool RecogniseReiserFs(ByteView b, PartitionInfo& p);
bool RecogniseExt(ByteView b, PartitionInfo& p);
bool RecogniseXfs(ByteView b, PartitionInfo& p);
bool RecogniseVxfs(ByteView b, PartitionInfo& p);
bool RecogniseJfs(ByteView b, PartitionInfo& p);

// exFAT keeps its sector and cluster sizes as shifts; these accept only a
// sector shift of 9..16 and a cluster of at most 32 MiB.
bool ExfatShiftsValid(uint8_t sectorShift, uint8_t clusterShift);

// An NTFS record-size byte: negative v means 2^-v bytes (v from -31 to -1),
// positive v means v clusters. 0 when the byte is out of range or overflows.
uint32_t NtfsRecordBytes(uint8_t raw, uint32_t clusterSize);

// Cluster bytes of an NTFS volume from its sectors-per-cluster byte (13):
// 1 to 0x80 count sectors; a larger value v is a negative exponent, 2^(256 - v)
// sectors (clusters of 128 KiB and more). 0 when the byte is 0 or the
// cluster would exceed 2 MiB, the largest NTFS cluster.
uint32_t NtfsClusterBytes(uint8_t raw, uint32_t bytesPerSector);

// Label text helpers shared by the recognisers and ReadVolumeLabel.
std::string AnsiText(ByteView b, size_t off, size_t maxLength);

}  // namespace tessaly

// The machine's disks as the operating system describes them: whole-disk
// block devices, their identity, size and geometry, their partitions' starts,
// and the mounted file systems. Plain data only; every path is taken from
// the caller so tests can point these at a fake tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly::platform {

// Natural disk order: sda < sdb < ... < sdz < sdaa, nvme0n1 < nvme0n2 <
// nvme1n1; SCSI/ATA disks first, then IDE, virtio, Xen, NVMe, MMC, others.
bool DiskNameLess(const std::string& a, const std::string& b);

// Whole-disk block devices listed under `sysBlock` (e.g. /sys/block), in
// natural order; loop, ram, zram, device-mapper and optical drives left out.
std::vector<std::string> ListWholeDisks(const std::string& sysBlock);

struct DiskIdentity {
  std::string vendor;
  std::string model;
  std::string revision;
  std::string serial;
};
// Identity texts from <sysBlock>/<disk>/device/..., trimmed; missing ones empty.
DiskIdentity ReadDiskIdentity(const std::string& sysBlock, const std::string& disk);

// The disk's size from <sysBlock>/<disk>/size (512-byte units), in bytes.
bool ReadSysfsSize(const std::string& sysBlock, const std::string& disk, uint64_t* bytes);

struct DiskGeometry {
  uint32_t cylinders = 0;
  uint32_t heads = 0;
  uint32_t sectorsPerTrack = 0;
};
// HDIO_GETGEO on an open block device. Its cylinder count is 16 bits; when
// it has wrapped, the count is computed from `sizeBytes` instead.
bool QueryGeometry(int handle, uint64_t sizeBytes, DiskGeometry* geometry);
// The cylinder count: the reported one, or size / (heads x sectors x 512)
// when that exceeds what a 16-bit count can hold.
uint32_t FullCylinderCount(uint32_t reported, uint32_t heads, uint32_t sectorsPerTrack, uint64_t sizeBytes);

// A block device that may carry a mounted file system: a partition of a
// disk, or the disk itself (start 0).
struct BlockVolume {
  std::string name;       // "sda1"
  std::string devNumber;  // "8:1"
  uint64_t startBytes = 0;
};
// The disk itself and its partitions (sub-folders of <sysBlock>/<disk> that
// hold a "partition" file), with starts from <sysClassBlock>/<part>/start.
std::vector<BlockVolume> ListDiskVolumes(const std::string& sysBlock, const std::string& sysClassBlock,
                                         const std::string& disk);

struct MountEntry {
  std::string devNumber;   // "8:1"
  std::string source;      // "/dev/sda1", unescaped
  std::string mountPoint;  // unescaped
};
// The entries of a mountinfo file in its order; unreadable => empty.
std::vector<MountEntry> ReadMountInfo(const std::string& path);
// Undoes the octal escapes (\040 for a blank, \011, \012, \134) of mountinfo fields.
std::string UnescapeMountField(const std::string& field);

// `path` made absolute against the current folder (symbolic links are kept).
std::string AbsolutePath(const std::string& path);

}  // namespace tessaly::platform

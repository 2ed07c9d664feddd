// The machine's disks as the operating system describes them: whole disks in
// natural order with their identity, size and geometry, and which of their
// volumes are mounted where. Plain data only; every path is taken from the
// caller so tests can point these at a fake tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly::platform {

// Where the disks are looked for; tests point these at a fake tree whose
// device nodes are image files.
struct DiskRoots {
  std::string sysBlock = "/sys/block";
  std::string sysClassBlock = "/sys/class/block";
  std::string dev = "/dev";
  std::string mountInfo = "/proc/self/mountinfo";
};

struct DiskIdentity {
  std::string vendor;
  std::string model;
  std::string revision;
  std::string serial;
  // When not empty, the serial that the display name shows: Windows names a
  // disk by its descriptor's serial but stores the drive's own (ATA) serial.
  std::string displaySerial;
};

struct DiskGeometry {
  uint32_t cylinders = 0;
  uint32_t heads = 0;
  uint32_t sectorsPerTrack = 0;
};

// A mounted volume of a disk (one of its partitions, or the disk itself at
// start 0) with the first mount point it has.
struct MountedVolume {
  uint64_t startBytes = 0;
  std::string mountPoint;
};

// One whole disk with its facts and its mounted volumes already matched.
struct DiskFacts {
  int number = -1;       // the system's disk number; -1: its place in the list
  std::string nodePath;  // what is opened to read the disk, e.g. "/dev/sda"
  bool opened = false;   // false: it could not be opened for reading
  std::string notOpenedReason;  // e.g. "Permission denied"
  DiskIdentity identity;        // trimmed; missing texts empty
  uint64_t sizeBytes = 0;       // 0 when unknown
  DiskGeometry geometry;        // zeros when the device has none
  std::vector<MountedVolume> mounts;
};

// The whole disks (no loop, ram, zram, device-mapper or optical drives), in
// natural order, at most `maxDisks` of them. Each is opened once for reading
// to learn its size and geometry and closed again; one that cannot be opened
// is still listed, with the reason.
std::vector<DiskFacts> ListDisks(const DiskRoots& roots, size_t maxDisks);

// Natural disk order: sda < sdb < ... < sdz < sdaa, nvme0n1 < nvme0n2 <
// nvme1n1; SCSI/ATA disks first, then IDE, virtio, Xen, NVMe, MMC, others.
bool DiskNameLess(const std::string& a, const std::string& b);
// The cylinder count: the reported one, or size / (heads x sectors x 512)
// when that exceeds what a 16-bit count can hold.
uint32_t FullCylinderCount(uint32_t reported, uint32_t heads, uint32_t sectorsPerTrack, uint64_t sizeBytes);
// Undoes the octal escapes (\040 for a blank, \011, \012, \134) of mountinfo fields.
std::string UnescapeMountField(const std::string& field);

}  // namespace tessaly::platform

// Filling the DeviceList: the machine's whole disks at start-up (identity,
// size, geometry, partition tables, mount points) and image files on request.
#include "engine/device/enumerate.h"

#include "engine/device/partition_tables.h"
#include "platform/platform_disks.h"
#include "platform/platform_file.h"

namespace tessaly {
namespace {

constexpr int kMaxDisks = 32;  // disk numbers 0..31

std::string NodePath(const EnumerationRoots& roots, const std::string& name) { return roots.dev + "/" + name; }

// Reads one opened disk into a new record and appends it.
void AddDisk(DeviceList& devices, const EnumerationRoots& roots, const std::string& name, int number, int fd) {
  DeviceInfo disk;
  platform::DiskIdentity id = platform::ReadDiskIdentity(roots.sysBlock, name);
  disk.path = NodePath(roots, name);
  disk.vendorId = id.vendor;
  disk.productId = id.model;
  disk.productRevision = id.revision;
  disk.serialNumber = id.serial;
  disk.displayName = id.vendor + id.model + id.serial + id.revision + std::to_string(number);
  disk.kind = PhysicalDisk;
  disk.diskNumber = number;
  disk.sectorSize = 512;

  // Tables are read before the size is known, so an unpartitioned disk
  // lists only a file system that names its own size.
  DeviceHandle h{fd, &disk};
  ParsePartitionTables(h, disk);

  uint64_t size = 0;
  if (platform::IsBlockDevice(fd)) {
    platform::HandleSize(fd, &size);
  } else if (!platform::ReadSysfsSize(roots.sysBlock, name, &size)) {
    platform::HandleSize(fd, &size);  // a plain file standing in for a disk
  }
  disk.sizeBytes = size;
  platform::DiskGeometry geometry;
  if (platform::QueryGeometry(fd, size, &geometry)) {
    disk.cylinders = geometry.cylinders;
    disk.tracksPerCylinder = geometry.heads;
    disk.sectorsPerTrack = geometry.sectorsPerTrack;
  }
  platform::CloseHandle(fd);
  h.osHandle = -1;
  devices.push_back(disk);
}

// A partition that lies where a mounted volume of the same disk starts takes
// the mount point as its name (the first mount point of that volume).
void NameMountedPartitions(DeviceList& devices, const EnumerationRoots& roots,
                           const std::vector<std::string>& diskNames) {
  std::vector<platform::MountEntry> mounts = platform::ReadMountInfo(roots.mountInfo);
  if (mounts.empty()) return;
  for (DeviceInfo& disk : devices) {
    if (disk.kind != PhysicalDisk || disk.diskNumber < 0 ||
        disk.diskNumber >= static_cast<int>(diskNames.size()))
      continue;
    const std::string& name = diskNames[static_cast<size_t>(disk.diskNumber)];
    std::vector<platform::BlockVolume> volumes = platform::ListDiskVolumes(roots.sysBlock, roots.sysClassBlock, name);
    for (const platform::BlockVolume& volume : volumes) {
      for (const platform::MountEntry& mount : mounts) {
        bool same = (!volume.devNumber.empty() && mount.devNumber == volume.devNumber) ||
                    mount.source == NodePath(roots, volume.name) || mount.source == "/dev/" + volume.name;
        if (!same) continue;
        for (PartitionInfo& p : disk.partitions)
          if (p.startOffset == volume.startBytes) p.name = mount.mountPoint;
        break;  // the first mount point only
      }
    }
  }
}

}  // namespace

void EnumerateDevices(DeviceList& devices, const EnumerationRoots& roots, EnumerationReport* report) {
  EnumerationReport local;
  EnumerationReport& r = report ? *report : local;
  std::vector<std::string> names = platform::ListWholeDisks(roots.sysBlock);
  if (names.size() > kMaxDisks) names.resize(kMaxDisks);
  DeviceList found;
  for (size_t i = 0; i < names.size(); ++i) {
    ++r.disksSeen;
    platform::OpenRefusal refusal = platform::OpenRefusal::None;
    std::string why;
    int fd = platform::OpenReadOnly(NodePath(roots, names[i]), &refusal, &why);
    if (fd < 0) {
      // Not listed; the front ends say in one line how many and why.
      ++r.disksNotOpened;
      if (r.notOpenedReason.empty()) r.notOpenedReason = why;
      continue;
    }
    AddDisk(found, roots, names[i], static_cast<int>(i), fd);
  }
  NameMountedPartitions(found, roots, names);
  devices.splice(devices.end(), found);
}

bool OpenImageFile(const std::string& path, DeviceList& devices, std::string* why) {
  std::string full = platform::AbsolutePath(path);
  platform::OpenRefusal refusal = platform::OpenRefusal::None;
  std::string reason;
  int fd = platform::OpenReadOnly(full, &refusal, &reason);
  if (fd < 0) {
    if (why) *why = reason;
    return false;
  }
  DeviceInfo image;
  image.path = full;
  image.displayName = full;
  image.serialNumber = "vmdk";
  image.kind = ImageFile;
  image.sectorSize = 512;
  if (!platform::HandleSize(fd, &image.sizeBytes)) image.sizeBytes = 0;
  DeviceHandle h{fd, &image};
  ParsePartitionTables(h, image);
  platform::CloseHandle(fd);
  devices.push_back(image);
  return true;
}

}  // namespace tessaly

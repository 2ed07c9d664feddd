// Filling the DeviceList: the machine's whole disks at start-up (identity,
// size, geometry, partition tables, mount points) and image files on request.
#include "engine/device/enumerate.h"

#include "engine/device/container_format.h"
#include "engine/device/device_reader.h"
#include "engine/device/partition_tables.h"
#include "platform/platform_file.h"

namespace tessaly {
namespace {

constexpr size_t kMaxDisks = 32;  // disk numbers 0..31

// The record of one disk that the platform could open, or false (with the
// reason) when it cannot be opened through its reader after all.
bool BuildDisk(const platform::DiskFacts& facts, int number, DeviceInfo* disk, std::string* why) {
  const platform::DiskIdentity& id = facts.identity;
  disk->path = facts.nodePath;
  disk->vendorId = id.vendor;
  disk->productId = id.model;
  disk->productRevision = id.revision;
  disk->serialNumber = id.serial;
  const std::string& shownSerial = id.displaySerial.empty() ? id.serial : id.displaySerial;
  disk->displayName = id.vendor + id.model + shownSerial + id.revision + std::to_string(number);
  disk->kind = PhysicalDisk;
  disk->diskNumber = number;
  disk->sectorSize = 512;

  // Tables are read before the size is known, so an unpartitioned disk
  // lists only a file system that names its own size.
  DeviceHandle h{disk};
  if (!OpenDevice(h, AccessRead, why)) return false;
  ParsePartitionTables(h, *disk);
  CloseDevice(h);

  disk->sizeBytes = facts.sizeBytes;
  disk->cylinders = facts.geometry.cylinders;
  disk->tracksPerCylinder = facts.geometry.heads;
  disk->sectorsPerTrack = facts.geometry.sectorsPerTrack;
  // A partition that starts where a mounted volume of this disk starts
  // takes the volume's mount point as its name.
  for (const platform::MountedVolume& volume : facts.mounts)
    for (PartitionInfo& p : disk->partitions)
      if (p.startOffset == volume.startBytes) p.name = volume.mountPoint;
  return true;
}

}  // namespace

void EnumerateDevices(DeviceList& devices, const EnumerationRoots& roots, EnumerationReport* report) {
  EnumerationReport local;
  EnumerationReport& r = report ? *report : local;
  const std::vector<platform::DiskFacts> disks = platform::ListDisks(roots, kMaxDisks);
  DeviceList found;
  for (size_t i = 0; i < disks.size(); ++i) {
    ++r.disksSeen;
    DeviceInfo disk;
    std::string why = disks[i].notOpenedReason;
    // Where the system numbers its disks, gaps in the numbering stay.
    const int number = disks[i].number >= 0 ? disks[i].number : static_cast<int>(i);
    if (!disks[i].opened || !BuildDisk(disks[i], number, &disk, &why)) {
      // Not listed; the front ends say in one line how many and why.
      ++r.disksNotOpened;
      if (r.notOpenedReason.empty()) r.notOpenedReason = why;
      continue;
    }
    found.push_back(std::move(disk));
  }
  devices.splice(devices.end(), found);
}

namespace {

// The disk size, sector size and acquisition facts that the open container
// of `h` records.
void TakeContainerFacts(DeviceHandle& h, DeviceInfo& image) {
  if (!DeviceSize(h, &image.sizeBytes)) image.sizeBytes = 0;
  const platform::ContainerFacts* facts = h.state->Facts();
  if (facts == nullptr) return;
  // Sector arithmetic trusts only a power of two from 512 to 65536.
  const uint32_t sector = facts->bytesPerSector;
  if (sector >= 512 && sector <= 65536 && (sector & (sector - 1)) == 0) image.sectorSize = static_cast<int32_t>(sector);
  ImageContainer& c = image.container;
  c.caseNumber = facts->caseNumber;
  c.evidenceNumber = facts->evidenceNumber;
  c.examinerName = facts->examinerName;
  c.description = facts->description;
  c.notes = facts->notes;
  c.acquisitionDate = facts->acquisitionDate;
  c.storedMd5 = facts->storedMd5;
  c.segmentCount = facts->segmentCount;
  c.damaged = facts->damaged;
  c.missingSegment = facts->missingSegment;
  c.parentPath = facts->parentPath;
  c.files = facts->files;
}

}  // namespace

bool OpenImageFile(const std::string& path, DeviceList& devices, std::string* why) {
  const std::string full = platform::AbsolutePath(path);
  DeviceInfo image;
  image.path = full;
  image.displayName = full;
  image.kind = ImageFile;
  image.sectorSize = 512;
  DeviceHandle h{&image};
  // The open says why a path is no image (missing, a folder, a FIFO ...).
  if (!OpenDevice(h, AccessRead, why)) return false;
  if (!DeviceSize(h, &image.sizeBytes)) image.sizeBytes = 0;
  // A container image (evidence file, virtual-machine disk) is recognised by
  // its content and read as the disk it holds, whatever its extension.
  image.container.format = DetectContainerFormat(h, image.sizeBytes);
  // The label says what the image is: its container format, or "raw".
  image.serialNumber = ImageLabel(h, image.container.format);
  if (image.container.format != ContainerFlat) {
    // The container's reason names the format and what is wrong or missing.
    if (!OpenDevice(h, AccessRead, why)) return false;
    TakeContainerFacts(h, image);
  }
  ParsePartitionTables(h, image);
  CloseDevice(h);
  devices.push_back(image);
  return true;
}

uint8_t ImageFileContainerFormat(const std::string& path) {
  DeviceInfo image;
  image.path = platform::AbsolutePath(path);
  image.kind = ImageFile;
  image.sectorSize = 512;
  DeviceHandle h{&image};
  if (!OpenDevice(h, AccessRead, nullptr)) return ContainerFlat;
  if (!DeviceSize(h, &image.sizeBytes)) image.sizeBytes = 0;
  const uint8_t format = DetectContainerFormat(h, image.sizeBytes);
  CloseDevice(h);
  return format;
}

}  // namespace tessaly

#include "engine/fs/mount.h"

#include "engine/device/device_info.h"
#include "engine/device/properties.h"
#include "engine/fs/carved_tree_build.h"
#include "engine/fs/exfat_reader.h"
#include "engine/fs/filter.h"
#include "engine/fs/fat_reader.h"
#include "engine/fs/ntfs_reader.h"

namespace tessaly {

bool IsMountableFileSystem(const std::string& fsName) {
  return fsName == "NTFS" || fsName == "FAT32" || fsName == "FAT16" || fsName == "FAT12" || fsName == "EXFAT" ||
         fsName == "FILETYPE";
}

bool UsesRecordTree(const std::string& fsName) { return fsName == "NTFS"; }

bool CanMount(const PartitionInfo& partition) { return IsMountableFileSystem(partition.fsName); }

bool HasFileTree(const PartitionInfo& partition) { return CanMount(partition) || partition.fsName == "FILETYPE"; }

bool HasFatLoopOption(const PartitionInfo& partition) {
  return partition.fsName == "FAT32" || partition.fsName == "FAT16" || partition.fsName == "FAT12";
}

bool FollowsChains(const PartitionInfo& partition) {
  return partition.origin == OriginTable || partition.origin == OriginBootSector ||
         partition.origin == OriginNoBootSector;
}

uint8_t InitialSettingsByte(const PartitionInfo& partition) {
  return FollowsChains(partition) ? 0xFF : static_cast<uint8_t>(0xFF & ~SaveFollowChains);
}

uint8_t SaveOptionsFor(const PartitionInfo& partition, bool skipExisting, bool noRepair) {
  uint8_t options = 0;
  if (skipExisting) options |= SaveSkipExisting;
  if (noRepair) options |= SaveNoRepair;
  if (FollowsChains(partition)) options |= SaveFollowChains;
  return options;
}

bool FilterDateBound(const PartitionInfo& partition, const std::string& text, bool upper, uint64_t* bound) {
  return DateBoundFromText(text, UsesRecordTree(partition.fsName), upper, bound);
}

bool HasFreeSpaceMap(const PartitionInfo& partition) {
  const std::string& fs = partition.fsName;
  return fs == "NTFS" || fs == "FAT32" || fs == "FAT16" || fs == "FAT12" || fs == "EXFAT";
}

uint32_t MftRecordCountOf(DeviceInfo& device, const PartitionInfo& partition) {
  if (partition.fsName != "NTFS") return 0;
  DeviceHandle handle{&device};
  if (!OpenDevice(handle)) return 0;
  const uint32_t count = CountMftRecords(handle, partition);
  CloseDevice(handle);
  return count;
}

TreeForm TreeFormOf(const PartitionInfo& partition) {
  if (!CanMount(partition)) return TreeForm::None;
  if (partition.fsName == "FILETYPE") return TreeForm::Carved;
  return UsesRecordTree(partition.fsName) ? TreeForm::Record : TreeForm::Cluster;
}

MountStatus MountPartition(MountContext& context, std::string* reason) {
  std::string why;
  MountStatus status = MountStatus::NoTree;
  const std::string fsName = context.partition != nullptr ? context.partition->fsName : std::string();
  if (context.device == nullptr || context.partition == nullptr) {
    context.Reset();
    status = MountStatus::DeviceNotOpened;
  } else if (fsName == "NTFS") {
    status = MountNtfs(context);
  } else if (fsName == "FAT32") {
    status = MountFat32(context);
  } else if (fsName == "FAT16" || fsName == "FAT12") {
    status = MountFat16(context);
  } else if (fsName == "EXFAT") {
    status = MountExfat(context);
  } else if (fsName == "FILETYPE") {
    status = BuildCarvedTree(context);
  } else {
    context.Reset();
    why = "file system " + (fsName.empty() ? std::string("(none)") : fsName) + " cannot be mounted";
  }

  if (why.empty()) {
    const std::string where = context.partition != nullptr ? context.partition->name : std::string();
    switch (status) {
      case MountStatus::DeviceNotOpened:
        why = context.device != nullptr && !context.device->displayName.empty()
                  ? "device " + context.device->displayName + " cannot be opened"
                  : std::string("the device cannot be opened");
        break;
      case MountStatus::NoTree:
        why = "no directory tree could be read from " + fsName + " partition " + where;
        break;
      default:
        break;
    }
  }
  if (reason != nullptr) *reason = why;
  return status;
}

}  // namespace tessaly

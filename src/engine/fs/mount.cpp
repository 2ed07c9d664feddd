#include "engine/fs/mount.h"

#include "engine/device/device_info.h"
#include "engine/fs/carved_tree_build.h"
#include "engine/fs/exfat_reader.h"
#include "engine/fs/fat_reader.h"
#include "engine/fs/ntfs_reader.h"

namespace tessaly {

bool IsMountableFileSystem(const std::string& fsName) {
  return fsName == "NTFS" || fsName == "FAT32" || fsName == "FAT16" || fsName == "EXFAT" ||
         fsName == "FILETYPE";
}

bool UsesRecordTree(const std::string& fsName) { return fsName == "NTFS"; }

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
  } else if (fsName == "FAT16") {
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

/*
 * Turns a partition's file-system name into its table row and answers from that row what can be
 * done with the partition, then mounts it through the row's reader. Questions about trees and
 * dates go through a lookup that also demands a reader, while the loop option, free space and
 * record count need only a known name. The save and settings bytes depend on the partition's
 * origin instead.
 */
#include "engine/fs/mount.h"

#include "engine/device/device_info.h"
#include "engine/device/properties.h"
#include "engine/fs/filter.h"
#include "engine/fs/fs_table.h"

namespace tessaly {

namespace {
// The row of a file system a reader exists for; null for every other.
const FileSystemRow* MountableRow(const std::string& fsName) {
  const FileSystemRow* row = FileSystemNamed(fsName);
  return row != nullptr && row->mount != nullptr ? row : nullptr;
}
}  // namespace

bool IsMountableFileSystem(const std::string& fsName) { return MountableRow(fsName) != nullptr; }

bool UsesRecordTree(const std::string& fsName) {
  const FileSystemRow* row = MountableRow(fsName);
  // True for the NTFS and Ext rows alike, since both fill the record-keyed tree.
  return row != nullptr && row->tree == TreeForm::Record;
}

bool CanMount(const PartitionInfo& partition) { return IsMountableFileSystem(partition.fsName); }

// The carved pseudo-partition needs no case of its own, because its row has a mount function too.
bool HasFileTree(const PartitionInfo& partition) { return CanMount(partition); }

bool HasFatLoopOption(const PartitionInfo& partition) {
  const FileSystemRow* row = FileSystemOf(partition);
  return row != nullptr && row->loopOption;
}

bool FollowsChains(const PartitionInfo& partition) {
  return partition.origin == OriginTable || partition.origin == OriginBootSector ||
         partition.origin == OriginNoBootSector;
}

uint8_t InitialSettingsByte(const PartitionInfo& partition) {
  // The mask is computed as an int, hence the cast back to a byte; only the follow-chains bit is
  // cleared.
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
  const FileSystemRow* row = MountableRow(partition.fsName);
  // A name without a reader, or a row without FILETIMEs, gets the bound as a packed FAT date.
  return DateBoundFromText(text, row != nullptr && row->times == TimeKind::FileTimes, upper, bound);
}

bool HasFreeSpaceMap(const PartitionInfo& partition) {
  const FileSystemRow* row = FileSystemOf(partition);
  return row != nullptr && row->freeSpace != FreeSpaceMap::None;
}

uint32_t MftRecordCountOf(DeviceInfo& device, const PartitionInfo& partition) {
  const FileSystemRow* row = FileSystemOf(partition);
  // Tested before the device is opened, so other file systems cost no device access.
  if (row == nullptr || row->metadata != MetadataRows::MftRecords) return 0;
  DeviceHandle handle{&device};
  if (!OpenDevice(handle)) return 0;
  const uint32_t count = CountMftRecords(handle, partition);
  CloseDevice(handle);
  return count;
}

TreeForm TreeFormOf(const PartitionInfo& partition) {
  const FileSystemRow* row = MountableRow(partition.fsName);
  return row != nullptr ? row->tree : TreeForm::None;
}

MountStatus MountPartition(MountContext& context, std::string* reason) {
  std::string why;
  MountStatus status = MountStatus::NoTree;
  // Copied up front because the messages below need the name even when there is no partition, in
  // which case it is empty.
  const std::string fsName = context.partition != nullptr ? context.partition->fsName : std::string();
  if (context.device == nullptr || context.partition == nullptr) {
    context.Reset();
    status = MountStatus::DeviceNotOpened;
  } else if (const FileSystemRow* row = MountableRow(fsName)) {
    // The reader's status is returned unchanged; this function calls Reset itself only in the two
    // branches that run no reader.
    status = row->mount(context);
  } else {
    context.Reset();
    // Status stays NoTree here, and the filled text keeps the switch below from replacing it with
    // the general message.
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
  // Written on success as well, so text left from an earlier call is cleared.
  if (reason != nullptr) *reason = why;
  return status;
}

}  // namespace tessaly

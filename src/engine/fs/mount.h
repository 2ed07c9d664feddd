// One entry point for mounting a partition: picks the reader by the
// partition's file-system name, so the command line, saving and the desktop
// program mount the same way.
#pragma once

#include <string>

#include "engine/fs/file_tree.h"

namespace tessaly {

// True for the file systems a reader exists for: "NTFS", "FAT32", "FAT16",
// "EXFAT", and "FILETYPE" (the carved-files tree).
bool IsMountableFileSystem(const std::string& fsName);

// True when a mount of this file system fills the record-keyed tree (NTFS);
// otherwise the cluster-keyed tree is used.
bool UsesRecordTree(const std::string& fsName);

// Mounts context.partition of context.device with the reader of its file
// system. The context is reset first (also when no reader fits). When no tree
// was made, *reason (if given) says why in one line; on Done and Cancelled it
// is left empty.
MountStatus MountPartition(MountContext& context, std::string* reason = nullptr);

}  // namespace tessaly

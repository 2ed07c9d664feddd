// The engine's limits, in one place. Every byte read from a device is
// untrusted: these bound what any input can make the engine allocate, walk
// or write. Each is enforced where the thing it bounds is made; the users
// name the constant from here, so a change here changes them all.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaly::limits {

// Largest buffer of device data one operation holds for copying: data moves
// in pieces of this size (saving, cat, free space, image copies, scans).
constexpr uint64_t kCopyPieceBytes = uint64_t{2} << 20;
// Largest allocation of one operation: viewing holds a whole file in one
// buffer, so a file is shown up to this many bytes.
constexpr uint64_t kViewBytes = 524288000;
// Largest directory read in one buffer: a FAT directory (its chain), an
// exFAT directory (exFAT itself allows no more).
constexpr uint64_t kFatDirectoryBytes = uint64_t{2} << 20;
constexpr uint64_t kExfatDirectoryBytes = uint64_t{256} << 20;
// Deepest folder nesting a save rebuilds: each open folder holds a
// descriptor while its contents are written, so the depth stays well below
// what a process may hold open. Tree walks themselves are iterative and have
// no depth limit.
constexpr size_t kSavedFolderDepth = 512;
// Longest file name, in bytes of UTF-8, that a saved file or folder takes
// (the target file systems take no more); longer names are shortened.
constexpr size_t kNameBytes = 255;

}  // namespace tessaly::limits

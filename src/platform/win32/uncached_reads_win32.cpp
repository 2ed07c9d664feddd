// Windows reads a physical disk as asked (the disk is opened for whole-sector
// reads already): no second, uncached open is needed.
#include "platform/uncached_reads.h"

namespace tessaly::platform {

std::unique_ptr<UncachedReads> OpenUncachedReads(const FileHandle&) { return nullptr; }

}  // namespace tessaly::platform

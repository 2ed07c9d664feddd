// The memory of a FAT window outlives the mount or the operation that read
// it: each thread keeps one spare window, so mounting, viewing and saving
// volume after volume does not allocate and fault in a fresh window each time.
#pragma once

#include <cstddef>

#include "engine/util/uninitialized_bytes.h"

namespace tessaly {

// Empties `window`, keeping its memory as this thread's spare when it is
// larger than the spare (which is at most one window of 2 MiB).
void ParkFatWindow(UninitializedBytes& window);

// Gives `window` the spare's memory when it holds less than `bytes` and the
// spare can hold them; its contents are not kept.
void TakeFatWindow(UninitializedBytes& window, size_t bytes);

}  // namespace tessaly

// The mount table of this process, kept between questions: it is read again
// only after a mount or unmount, which the kernel marks on an open
// /proc/self/mountinfo as a priority event. Every output place check asks
// it about each file system without a device of its own (tmpfs, FUSE, btrfs).
#pragma once

#include <sys/types.h>

#include <string>

namespace tessaly::platform {

// The type and source (unescaped) of the file system numbered `dev` (an
// st_dev); false when the table cannot be read or does not list it.
bool MountOf(dev_t dev, std::string* fsType, std::string* source);

}  // namespace tessaly::platform

// What a partition tab keeps besides its windows: the mounted volume (the
// engine's mount context with the tree it built and the filter settings that
// mark which nodes the panes show) and the save choices. The panes' rows
// carry NodeRef handles into the volume's tree; they are always emptied
// before that tree is reset.
#pragma once

#include <cstdint>
#include <string>

#include "engine/fs/volume.h"
#include "ui/checks/check_set.h"

namespace tessaly::ui {

struct MountedPartition {
  MountedVolume volume;
  bool mounted = false;      // a mount ran and its tree may be shown
  std::string targetFolder;  // last folder chosen in the save dialog
  uint8_t saveMode = 0;      // 0 the selected entry, 1 the checked entries
  CheckSet checks;           // what the tree and the list show checked, one set for both
};

}  // namespace tessaly::ui

// What a partition tab keeps besides its windows: the mounted volume (the
// engine's mount context with the tree it built and the filter settings that
// mark which nodes the panes show) and the save choices. The panes' rows
// carry NodeRef handles into the volume's tree; they are always emptied
// before that tree is reset.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include "engine/fs/volume.h"

namespace tessaly::ui {

struct MountedPartition {
  MountedVolume volume;
  bool mounted = false;      // a mount ran and its tree may be shown
  std::string targetFolder;  // last folder chosen in the save dialog
  uint8_t saveMode = 0;      // 0 the selected entry, 1 the checked entries
};

// A name read from disk, kept lossless in UTF-16 (an unpaired surrogate shows
// as the replacement character when drawn).
inline QString NameText(const std::u16string& name) {
  return QString(reinterpret_cast<const QChar*>(name.data()), static_cast<qsizetype>(name.size()));
}

}  // namespace tessaly::ui

// What a partition tab keeps besides its windows: the engine's mount context
// with the tree it built, the filter settings that mark which nodes the panes
// show, and the save options. Nodes are referred to by their address,
// written as a decimal number in the rows' hidden columns; rows are always
// emptied before the tree they point into is reset.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/fs/file_tree.h"
#include "engine/fs/filter.h"

namespace tessaly::ui {

struct MountedPartition {
  MountContext context;
  FilterSettings filter;
  std::string fsName;        // the partition's file-system name at mount time
  bool mounted = false;      // a mount ran and its tree may be shown
  std::string targetFolder;  // last folder chosen in the save dialog
  uint8_t saveMode = 0;      // 0 the selected entry, 1 the checked entries

  bool RecordTree() const { return fsName == "NTFS"; }
  uint32_t Generation() const { return static_cast<uint32_t>(filter.generation); }
  // The two top folders, "Root" then "Extra Found Files" (those that exist),
  // as node addresses of the tree in use.
  std::vector<const void*> TopFolders() const;
};

// Bit 2 of the settings byte: live FAT-family files are read through their
// chains; set for partitions from a table or rebuilt from a boot sector.
uint8_t MountSettingsByte(uint8_t origin);

QString NodeIdText(const void* node);
const void* NodeFromIdText(const QString& text);  // nullptr for an empty or bad text

// A name read from disk, kept lossless in UTF-16 (an unpaired surrogate shows
// as the replacement character when drawn).
inline QString NameText(const std::u16string& name) {
  return QString(reinterpret_cast<const QChar*>(name.data()), static_cast<qsizetype>(name.size()));
}

}  // namespace tessaly::ui

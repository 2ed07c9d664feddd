// Options and per-item results of saving files from a mounted tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/fs/settings_byte.h"

namespace tessaly {

enum class SaveOutcome : uint8_t { Saved, Skipped, Failed };

// What happened to one file or folder that a save walk reached.
struct SaveItem {
  SaveOutcome outcome = SaveOutcome::Saved;
  bool isFolder = false;
  std::string path;    // target path (UTF-8); for a refused name, folder + "/" + the name as shown
  std::string reason;  // empty for a clean save; why it was skipped or failed, or what went wrong
  uint64_t size = 0;   // bytes the node's data holds (0 for folders)
  bool renamed = false;  // saved under a "#N" variant since the name was taken
};

// Collects the results of one or more SaveNode calls. When `onItem` is set
// every item is handed to it as it happens instead of being kept in `items`.
struct SaveReport {
  std::function<void(const SaveItem&)> onItem;
  std::vector<SaveItem> items;
  uint64_t filesSaved = 0;    // renamed ones included
  uint64_t filesRenamed = 0;
  uint64_t filesSkipped = 0;
  uint64_t filesFailed = 0;
  uint64_t foldersCreated = 0;
  uint64_t foldersFailed = 0;
  uint64_t foldersSkipped = 0;  // not written by choice (a damaged name), with all below them
  uint64_t bytesWritten = 0;  // data bytes of the files saved
  bool cancelled = false;

  void Add(SaveItem item) {
    if (item.isFolder) {
      if (item.outcome == SaveOutcome::Failed) ++foldersFailed;
      if (item.outcome == SaveOutcome::Skipped) ++foldersSkipped;
    } else if (item.outcome == SaveOutcome::Saved) {
      ++filesSaved;
      if (item.renamed) ++filesRenamed;
      bytesWritten += item.size;
    } else if (item.outcome == SaveOutcome::Skipped) {
      ++filesSkipped;
    } else {
      ++filesFailed;
    }
    if (onItem)
      onItem(item);
    else
      items.push_back(std::move(item));
  }
  // True when everything asked for was written (skips by choice included).
  bool Complete() const { return filesFailed == 0 && foldersFailed == 0 && !cancelled; }
};

}  // namespace tessaly

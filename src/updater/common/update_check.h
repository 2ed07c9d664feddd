// The update check shared by the desktop program and the updater: the
// installed version from the data file, the latest from the update server's
// descriptor. Every failure ends the check quietly with no update.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tessaly::update {

struct UpdateCheck {
  bool newer = false;       // the latest version is greater than the installed one
  uint32_t installed = 0;   // 0: the data file could not be read
  uint32_t latest = 0;      // 0: no descriptor, section or key
};

// In order: removes an old descriptor from `programFolder`; reads the
// installed version (a short or missing data file ends the check before any
// network access); writes `productId` into the data file; asks whether the
// machine is online; fetches "/update/ver/Tessaly.ini" into the folder;
// reads the latest version and removes the descriptor again. `cancel` (may
// be null) ends a running download.
UpdateCheck CheckForUpdate(const std::string& programFolder, uint32_t productId, const std::atomic<int>* cancel = nullptr);

}  // namespace tessaly::update

namespace tessaly::update {

// Starts "TessalyForUpdate" from `programFolder` without arguments.
bool StartUpdater(const std::string& programFolder);

}  // namespace tessaly::update

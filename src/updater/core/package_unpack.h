// Unpacking the update package (a RAR archive) flat into the program
// folder. Every entry is first written into a staging folder inside the
// program folder; the files move into place only when all of them were
// written, so a broken package installs nothing.
#pragma once

#include <string>
#include <vector>

namespace tessaly::update {

struct StagedPackage {
  std::string folder;              // the staging folder
  std::vector<std::string> names;  // the file names staged in it
};

// The file name an archive entry is unpacked under, or "" when it is not
// unpacked: only the part after the last '\' or '/' counts; an entry with no
// separator after its first character (one at the archive root) is skipped,
// and so are empty names, "." and ".." (and the names of the staging folder
// and of the folder an install keeps replaced files in). The package's copy of the data file
// "TesalyForImage.dll" becomes "TessalyForImage.bak".
std::string UnpackedName(const std::string& entryName);

// Lists the archive, then writes every regular file entry into a new staging
// folder under `programFolder`. False (and nothing left behind) when the
// archive cannot be opened or read, or any entry fails.
bool StagePackage(const std::string& archivePath, const std::string& programFolder, StagedPackage* staged);
// Moves the staged files into `programFolder`, replacing files of the same
// name, and removes the staging folder. Whole or not at all: when a file
// cannot be moved (or an entry's name is a folder there), the files already
// moved are taken out again and those they replaced put back.
bool InstallStaged(const StagedPackage& staged, const std::string& programFolder);
void DiscardStaged(const StagedPackage& staged);

}  // namespace tessaly::update

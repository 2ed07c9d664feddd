// Whether an output would be written onto the device being read. A device's
// bytes live in its own file or block device, in the backing file of a loop
// device, and in the disk that holds a partition; an output's writes land in
// its file, in the file system that holds it, in the block device or image
// file under that file system (through loop devices, FUSE mounts of an image,
// device-mapper and RAID members), and so on down.
#pragma once

#include <string>
#include <vector>

namespace tessaly::platform {

enum class OutputPlace {
  Elsewhere,  // no write to the output reaches the device
  OnDevice,   // writing there would change the device being read
  Unknown,    // cannot be told (callers refuse, as for OnDevice)
};

// `sources` are the paths whose bytes make up the device being read (an
// image file, a block device, RAID members); empty entries are passed over.
// `path` is an output file or folder; when it does not exist yet, its nearest
// existing folder decides. *why says what was found when not Elsewhere.
OutputPlace PlaceOfPath(const std::string& path, const std::vector<std::string>& sources, std::string* why = nullptr);
// The same for an open file or folder.
OutputPlace PlaceOfHandle(int handle, const std::vector<std::string>& sources, std::string* why = nullptr);

}  // namespace tessaly::platform

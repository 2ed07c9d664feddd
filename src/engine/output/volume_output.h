// Saving, counting and reading the files of a mounted volume through node
// handles, whatever tree holds them. Only nodes carrying the volume's current
// filter mark are counted and saved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fs/volume.h"
#include "engine/output/count_nodes.h"
#include "engine/output/data_sink.h"
#include "engine/output/save_types.h"

namespace tessaly {

// Bytes, folders and files that saving `chosen` would handle.
NodeCount CountNodes(const MountedVolume& volume, const std::vector<NodeRef>& chosen);
uint64_t TotalBytes(const MountedVolume& volume, const std::vector<NodeRef>& chosen);

// True when `target` lies on the device the volume is read from: saving there
// could overwrite the very data asked for, so SaveNode refuses it; a front end
// asks first to refuse the whole save at once.
bool TargetOnSourceDevice(const MountedVolume& volume, const std::string& target);

// Saves `node` and everything below it under `targetFolder` by the saving
// rules. A target on the device being read is refused (logged, one failed
// item). Returns false when nothing could be done.
bool SaveNode(MountedVolume& volume, NodeRef node, const std::string& targetFolder, uint8_t options,
              SaveReport& report);

// The file's first bytes for the viewers (at most 500 MiB).
bool ReadFileData(MountedVolume& volume, NodeRef node, std::vector<uint8_t>* buffer);
// Exactly the bytes SaveNode would write for the file, without a cap.
bool WriteFileData(MountedVolume& volume, NodeRef node, uint8_t options, DataSink& sink, std::string* why,
                   bool* readErrors = nullptr);

}  // namespace tessaly

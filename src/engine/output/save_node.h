// Saving nodes of a mounted tree to a target folder: single files, or folders
// with everything below them, rebuilt under the target.
#pragma once

#include <cstdint>
#include <string>

#include "engine/fs/file_tree.h"
#include "engine/fs/carved_tree.h"
#include "engine/output/save_types.h"

namespace tessaly {

// Saves `node` under `targetFolder` (which must exist for a single file;
// folders are created with their parents). Only nodes whose filterMark equals
// `filterGeneration` are saved. Each overload serves the partitions whose
// file-system row fills that form of tree (cluster, record, carved). Every
// file and failed folder is added to `report`; progress goes to the
// save-progress window and BytesSaved grows by the bytes of every file handled. Returns false when nothing could be done
// (device not opened, wrong file system).
bool SaveNode(MountContext& context, const ClusterNode& node, const std::string& targetFolder, uint8_t options,
              uint32_t filterGeneration, SaveReport& report);
bool SaveNode(MountContext& context, const RecordNode& node, const std::string& targetFolder, uint8_t options,
              uint32_t filterGeneration, SaveReport& report);
bool SaveNode(MountContext& context, const CarvedNode& node, const std::string& targetFolder, uint8_t options,
              uint32_t filterGeneration, SaveReport& report);

}  // namespace tessaly

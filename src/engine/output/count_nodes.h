// What saving the chosen nodes would handle: bytes, folders and files.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fs/file_tree.h"
#include "engine/fs/carved_tree.h"

namespace tessaly {

struct NodeCount {
  uint64_t bytes = 0;
  uint64_t folders = 0;
  uint64_t files = 0;
};

// Walks the chosen nodes and everything below them whose filterMark equals
// `filterGeneration`. Files are kinds 2 and 4 (NTFS also 5; carved 4 and 5).
// Iterative; a folder reached twice is counted once.
NodeCount CountNodes(const std::vector<const ClusterNode*>& chosen, uint32_t filterGeneration);
NodeCount CountNodes(const std::vector<const RecordNode*>& chosen, uint32_t filterGeneration);
NodeCount CountNodes(const std::vector<const CarvedNode*>& chosen, uint32_t filterGeneration);

uint64_t TotalBytes(const std::vector<const ClusterNode*>& chosen, uint32_t filterGeneration);
uint64_t TotalBytes(const std::vector<const RecordNode*>& chosen, uint32_t filterGeneration);
uint64_t TotalBytes(const std::vector<const CarvedNode*>& chosen, uint32_t filterGeneration);

}  // namespace tessaly

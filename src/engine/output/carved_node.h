// A node of the carved-files tree: a folder per file type holding the files
// that the carver found by their content signatures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly {

enum CarvedKind : uint8_t { CarvedFolder = 3, CarvedFile = 4 };

struct CarvedNode {
  uint8_t kind = CarvedFile;
  uint64_t offset = 0;  // absolute byte offset of the file's first byte on the device
  uint32_t filterMark = 0;
  uint64_t size = 0;
  std::u16string name;
  std::vector<CarvedNode*> children;
};

}  // namespace tessaly

// The carved-files tree: a folder per file type holding the files that the
// carver found by their content signatures. A separate structure from the
// record- and cluster-keyed trees because its nodes are made from hits, not
// read from a file system.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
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
  // True when the hit recorded its size (read from the file's structure);
  // false when the file runs to the next hit or the end of the range.
  bool sizeFromStructure = false;

  uint8_t Kind() const { return kind; }
  bool IsDirectory() const { return kind == CarvedFolder; }
};

// Owns the nodes of one carved tree. A deque keeps every node at its address
// while nodes are added, so children lists stay valid; a node's position in
// `nodes` is its stable ordinal.
struct CarvedTree {
  std::deque<CarvedNode> nodes;
  CarvedNode* root = nullptr;  // the "Root" folder once built

  CarvedNode& Add(CarvedNode node) { return nodes.emplace_back(std::move(node)); }
  void Clear() {
    nodes.clear();
    root = nullptr;
  }
};

}  // namespace tessaly

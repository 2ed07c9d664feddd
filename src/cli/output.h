// Output helpers: aligned text tables for people, one JSON object per line
// for scripts, and the JSON shapes of devices and partitions.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/device/device_info.h"

namespace tessaly::cli {

using Json = nlohmann::ordered_json;

// Prints `object` compactly on one line of stdout; invalid UTF-8 is replaced.
void PrintJsonLine(const Json& object);

// Columns padded by their display width (CJK characters count two).
class TextTable {
 public:
  explicit TextTable(std::vector<std::string> header = {}) {
    if (!header.empty()) rows_.push_back(std::move(header));
  }
  void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  // Prints the rows, each line starting with `indent`.
  void Print(const std::string& indent = "") const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

size_t DisplayWidth(const std::string& utf8);

// Every PartitionInfo field under its own name, after `index`; an unset table
// offset is -1.
Json PartitionJson(const PartitionInfo& p, size_t index);
Json DeviceJson(const DeviceInfo& d);
const char* DeviceKindName(uint8_t kind);

// The partition list as text: index, name, label, file system, start, size.
void PrintPartitionTable(const DeviceInfo& d, const std::string& indent = "");

}  // namespace tessaly::cli

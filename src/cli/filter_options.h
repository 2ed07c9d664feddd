// The filter options of `ls` and `save` (the filter dialog's settings):
// --no-deleted, --no-normal, --min-size, --max-size, --from, --to and one of
// --ext, --name, --name-contains. When any is given, the engine's marking pass
// runs with generation 1 and only marked nodes are listed or saved; without
// them every node keeps mark 0 = generation 0 and everything is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "engine/device/partition_info.h"
#include "engine/fs/filter.h"

namespace tessaly::cli {

struct FilterArgs {
  bool noDeleted = false;
  bool noNormal = false;
  std::optional<uint64_t> minSize;
  std::optional<uint64_t> maxSize;
  std::string from;
  std::string to;
  std::string ext;
  std::string name;
  std::string nameContains;

  bool Active() const {
    return noDeleted || noNormal || minSize || maxSize || !from.empty() || !to.empty() || !ext.empty() ||
           !name.empty() || !nameContains.empty();
  }
};

void AddFilterOptions(CLI::App& command, FilterArgs& args);

// The settings for `partition`. Returns ExitDone, or ExitUsage after saying
// why (a date that is not YYYY-MM-DD).
int BuildFilterSettings(Cli& cli, const FilterArgs& args, const PartitionInfo& partition, FilterSettings* settings);

}  // namespace tessaly::cli

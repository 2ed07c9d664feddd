// Finding a RAID's layout from its members alone: type, rotation, block
// size, start offset, member order and missing columns. The members are
// sampled in 2 MiB pieces (a bounded number per member); parity evidence
// narrows the type and where P and Q lie, and content evidence (the array's
// partition table, volumes and their structures) picks the layout. A layout
// is only reported as found when it is the one that checks out: every other
// layout that checks out reads the same bytes over what was read, and the
// engine's own partition-table walk and mount accept the array it builds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/device/raid_form.h"
#include "engine/task/task_state.h"

namespace tessaly {

struct RaidDetectRequest {
  std::vector<std::string> members;  // paths, in any order
  int memberCount = 0;               // columns of the array; 0: as many as members
  uint64_t budgetPerMember = uint64_t{256} << 20;
};

struct RaidDetectLayout {
  RaidParameters parameters;
  RaidMatrix matrix;
  std::vector<std::string> columns;  // member path per column, "missing" for an absent one
  int confidence = 0;                // percent
  uint64_t evidenceBytes = 0;        // bytes of structure that checked out
  std::vector<std::string> evidence;
};

struct RaidDetectResult {
  bool found = false;      // candidates[0] is the layout
  bool cancelled = false;
  std::string failure;     // why nothing could be tried (a member that does not open ...)
  std::vector<RaidDetectLayout> candidates;  // best first
  std::vector<std::string> evidence;         // for the whole run (parity, starts, why not certain)
  std::vector<uint64_t> bytesRead;           // per member, in the order given
};

// Runs the detection; progress goes to context.progressWindow (0 to 100),
// and IsCancelRequested() stops it (result.cancelled).
void DetectRaidLayout(const RaidDetectRequest& request, const TaskContext& context, RaidDetectResult* result);

}  // namespace tessaly

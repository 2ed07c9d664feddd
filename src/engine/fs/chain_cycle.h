// Cycle cut for cluster chains walked without a per-step guard: saving and
// viewing walk chains of up to millions of clusters, where a set insert per
// cluster would cost more than copying the data.
#pragma once

#include "engine/fs/file_tree.h"

namespace tessaly {

// Cuts `chain` before the first cluster that already appeared in it, which
// is where a walk with a visited-set guard would have stopped; true when it
// cut. A strictly rising chain (the usual case) is checked in one pass
// without allocating.
bool CutAtFirstRepeat(ClusterChain& chain);

// Tells a guard-free walk when to look for a cycle: at lengths 4096, 8192,
// ... so a cyclic chain is stopped within twice the length of its first
// repeat, at a cost of about two checks of the final chain.
struct CycleCheckpoint {
  size_t next = 4096;
  // True when the chain had a repeat (it is then cut and the walk must stop).
  bool Reached(ClusterChain& chain) {
    if (chain.size() < next) return false;
    next = chain.size() * 2;
    return CutAtFirstRepeat(chain);
  }
};

}  // namespace tessaly

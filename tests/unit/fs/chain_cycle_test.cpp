// The cycle cut of guard-free chain walks: the chain ends where a walk with
// a visited set would have stopped.
#include <gtest/gtest.h>

#include "engine/fs/chain_cycle.h"

namespace tessaly {
namespace {

TEST(ChainCycleTest, CutsBeforeTheFirstRepeatedCluster) {
  const struct {
    ClusterChain in, out;
  } cases[] = {
      {{}, {}},
      {{10, 20, 30}, {10, 20, 30}},              // rising: untouched
      {{30, 10, 20}, {30, 10, 20}},              // fragmented backwards, no repeat
      {{10, 20, 30, 20, 30, 20}, {10, 20, 30}},  // loop back to the second cluster
      {{50, 40, 50, 40}, {50, 40}},
      {{7, 7}, {7}},                             // a cluster pointing at itself
  };
  for (const auto& c : cases) {
    ClusterChain chain = c.in;
    EXPECT_EQ(CutAtFirstRepeat(chain), c.in.size() != c.out.size());
    EXPECT_EQ(chain, c.out);
  }
  // The checkpoint stops a long cyclic walk within twice its first repeat.
  ClusterChain walk;
  CycleCheckpoint checkpoint;
  size_t steps = 0;
  for (uint64_t c = 0; steps < 1000000; ++steps, c = (c + 1) % 5000) {
    walk.push_back(c);
    if (checkpoint.Reached(walk)) break;
  }
  EXPECT_LT(steps, 10000u);
  EXPECT_EQ(walk.size(), 5000u);
}

}  // namespace
}  // namespace tessaly

#include "engine/fs/chain_cycle.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tessaly {

bool CutAtFirstRepeat(ClusterChain& chain) {
  bool rising = true;
  for (size_t i = 1; i < chain.size() && rising; ++i) rising = chain[i - 1] < chain[i];
  if (rising) return false;
  // (offset, position) sorted: within a run of equal offsets the second entry
  // holds the earliest repeat of that offset.
  std::vector<std::pair<uint64_t, size_t>> order;
  order.reserve(chain.size());
  for (size_t i = 0; i < chain.size(); ++i) order.emplace_back(chain[i], i);
  std::sort(order.begin(), order.end());
  size_t cut = chain.size();
  for (size_t i = 1; i < order.size(); ++i)
    if (order[i].first == order[i - 1].first) cut = std::min(cut, order[i].second);
  if (cut == chain.size()) return false;
  chain.resize(cut);
  return true;
}

}  // namespace tessaly

/*
 * Turns the run list of a compressed NTFS file into pieces of a DataPlan, working in whole
 * compression units. RunCursor walks the runs while PlanCompressedRuns decides whether a unit
 * becomes plain data, zeros or a compressed piece that refers to its stored clusters. Stretches of
 * whole units inside one run are taken in a single step; other units are gathered run by run. The
 * pieces collect in a local plan and move to the caller's plan at the end.
 */
#include "engine/output/ntfs_compressed_plan.h"

#include <algorithm>

#include "engine/util/bytes.h"

namespace tessaly {

namespace {

// Walks the runs cluster by cluster in file order, skipping empty runs.
struct RunCursor {
  const std::vector<Extent>& runs;
  size_t index = 0;
  uint64_t used = 0;  // clusters of runs[index] already consumed

  // Has to be called before Left, Sparse or Cluster, which index `runs` without a check; it also
  // steps over a run that is used up.
  bool Done() {
    while (index < runs.size() && used >= runs[index].length) {
      ++index;
      used = 0;
    }
    return index >= runs.size();
  }
  uint64_t Left() const { return runs[index].length - used; }
  bool Sparse() const { return runs[index].start == 0; }
  uint64_t Cluster() const { return runs[index].start + used; }
  void Take(uint64_t clusters) { used += clusters; }
};

bool ClusterOffset(uint64_t cluster, uint64_t clusterSize, uint64_t partitionStart, uint64_t* offset) {
  return CheckedMul(cluster, clusterSize, offset) && CheckedAdd(*offset, partitionStart, offset);
}

}  // namespace

bool PlanCompressedRuns(const std::vector<Extent>& runs, uint64_t clusterSize, uint8_t shift, uint64_t partitionStart,
                        uint64_t size, DataPlan& plan, std::string* problem) {
  if (clusterSize == 0 || shift >= 32 || (clusterSize << shift) > kMaxCompressionUnitBytes) {
    *problem = "the compression unit of 2^" + std::to_string(shift) + " clusters is too large";
    return false;
  }
  const uint64_t unitClusters = uint64_t{1} << shift;
  const uint64_t unitBytes = clusterSize << shift;
  // Leaves room for rounding the size up to a whole unit without passing 64 bits.
  if (size > UINT64_MAX - unitBytes) {
    *problem = "the file's size is out of range";
    return false;
  }
  // Rounds up: 200,000 bytes in units of 65,536 make 4 units.
  const uint64_t units = size / unitBytes + (size % unitBytes != 0 ? 1 : 0);
  DataPlan out;
  std::vector<DataSource> stored;
  RunCursor cursor{runs};
  for (uint64_t u = 0; u < units && !cursor.Done();) {
    // Whole units inside one run: raw data or zeros, added in one piece.
    const uint64_t whole = std::min(cursor.Left() / unitClusters, units - u);
    // With units of 16 clusters and 40 left in the run, two units are taken here; the last 8
    // clusters start a unit that continues in the next run.
    if (whole > 0) {
      const uint64_t bytes = whole * unitBytes;  // <= size rounded up to a unit: no overflow
      if (cursor.Sparse()) {
        out.AddZeros(bytes);
      } else {
        uint64_t offset = 0;
        if (!ClusterOffset(cursor.Cluster(), clusterSize, partitionStart, &offset) ||
            offset > UINT64_MAX - bytes) {
          *problem = "a data run lies outside any device";
          return false;
        }
        out.AddData(offset, bytes);
      }
      cursor.Take(whole * unitClusters);
      u += whole;
      continue;
    }
    // A unit that runs cross: gather its allocated clusters.
    stored.clear();
    bool unallocated = false;
    uint64_t got = 0;
    while (got < unitClusters && !cursor.Done()) {
      const uint64_t take = std::min(cursor.Left(), unitClusters - got);
      if (cursor.Sparse()) {
        unallocated = true;
      } else {
        uint64_t offset = 0;
        if (!ClusterOffset(cursor.Cluster(), clusterSize, partitionStart, &offset) ||
            offset > UINT64_MAX - take * clusterSize) {
          *problem = "a data run lies outside any device";
          return false;
        }
        // Runs that adjoin on the device become one source, so they can be read in one piece.
        if (!stored.empty() && stored.back().offset + stored.back().length == offset)
          stored.back().length += take * clusterSize;
        else
          stored.push_back(DataSource{offset, take * clusterSize});
      }
      cursor.Take(take);
      got += take;
    }
    if (got < unitClusters) unallocated = true;  // the run list ends inside the unit
    if (stored.empty()) {
      out.AddZeros(unitBytes);
    } else if (!unallocated) {
      for (const DataSource& s : stored) out.AddData(s.offset, s.length);
    } else {
      // For example, 10 allocated clusters followed by 6 sparse ones in a unit of 16: the sources
      // hold 10 clusters, which expand to the full unit.
      out.AddCompressedUnit(unitBytes, stored);
    }
    ++u;
  }
  // Appended only now, so a refused plan adds nothing.
  const uint32_t sourceBase = static_cast<uint32_t>(plan.sources.size());
  for (DataPiece piece : out.pieces) {
    // Source indexes counted from the start of the local list; with 5 sources already in `plan`,
    // index 2 becomes 7. This holds because the local sources are appended below in the same
    // order.
    piece.firstSource += sourceBase;
    if (piece.zero)
      plan.AddZeros(piece.length);
    else if (!piece.compressed)
      plan.AddData(piece.offset, piece.length);
    else
      plan.pieces.push_back(piece);
  }
  plan.sources.insert(plan.sources.end(), out.sources.begin(), out.sources.end());
  return true;
}

}  // namespace tessaly

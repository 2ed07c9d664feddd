// XOR evidence over the members' pieces.
#include "engine/raid_detect/parity_evidence.h"

#include <algorithm>
#include <cstring>

namespace tessaly {
namespace {

constexpr uint32_t kSector = 512;
constexpr size_t kMaxRuns = 1u << 16;
// Below this many informative sectors the members say nothing about parity.
constexpr uint64_t kMinInformative = 8;

bool SectorIsZero(const uint8_t* p) {
  static const uint8_t zero[kSector] = {};
  return p == nullptr || std::memcmp(p, zero, kSector) == 0;
}

// Extends the member's open run when this sector follows it, else starts one.
void AddToRun(std::vector<ParityRun>& runs, std::vector<int64_t>& open, int member, uint64_t offset) {
  int64_t& index = open[member];
  if (index >= 0 && runs[index].end == offset) {
    runs[index].end = offset + kSector;
    return;
  }
  if (runs.size() >= kMaxRuns) return;
  index = static_cast<int64_t>(runs.size());
  runs.push_back({offset, offset + kSector, member});
}

}  // namespace

void GatherParityEvidence(const MemberSamples& samples, ParityEvidence* e) {
  *e = ParityEvidence{};
  const size_t n = samples.Count();
  if (n < 2) return;
  e->gathered = true;
  std::vector<int64_t> openQ(n, -1), openNotP(n, -1);
  std::vector<const uint8_t*> sector(n);
  uint8_t x[kSector];
  for (uint64_t index : samples.LoadedPieces()) {
    std::vector<const uint8_t*> piece(n);
    for (size_t m = 0; m < n; ++m) piece[m] = samples.PieceBytes(m, index);
    for (uint32_t s = 0; s < kSamplePieceBytes; s += kSector) {
      const uint64_t offset = index * kSamplePieceBytes + s;
      size_t nonZero = 0;
      for (size_t m = 0; m < n; ++m) {
        sector[m] = piece[m] ? piece[m] + s : nullptr;
        if (!SectorIsZero(sector[m])) ++nonZero;
        else sector[m] = nullptr;
      }
      // A sector that one member alone holds says nothing (RAID0 data, or
      // a filler Q); one that every member holds alike is filler or a
      // mirror, not a stripe.
      if (nonZero < 2) continue;
      bool alike = nonZero == n;
      for (size_t m = 1; alike && m < n; ++m) alike = std::memcmp(sector[m], sector[0], kSector) == 0;
      if (alike) continue;
      ++e->informative;
      std::memset(x, 0, kSector);
      for (size_t m = 0; m < n; ++m)
        if (sector[m])
          for (uint32_t i = 0; i < kSector; ++i) x[i] ^= sector[m][i];
      if (SectorIsZero(x)) {
        ++e->xorZero;
        // Two equal sectors are a data block and its P copy, or two equal
        // data blocks beside a zero P: only three or more tell P apart.
        if (nonZero >= 3)
          for (size_t m = 0; m < n; ++m)
            if (!sector[m]) AddToRun(e->notParity, openNotP, static_cast<int>(m), offset);
        continue;
      }
      // One data block alone is no evidence of Q: RAID0 shows it everywhere.
      if (nonZero < 3) continue;
      int holder = -1, holders = 0;
      for (size_t m = 0; m < n; ++m)
        if (sector[m] && std::memcmp(sector[m], x, kSector) == 0) {
          holder = static_cast<int>(m);
          ++holders;
        }
      if (holders != 1) continue;
      ++e->qMatches;
      AddToRun(e->qRuns, openQ, holder, offset);
    }
  }
  if (e->informative < kMinInformative) return;
  const double zeroShare = static_cast<double>(e->xorZero) / static_cast<double>(e->informative);
  const double qShare = static_cast<double>(e->qMatches) / static_cast<double>(e->informative);
  if (zeroShare >= 0.95)
    e->kind = ParityKind::Single;
  else if (qShare >= 0.5 && zeroShare < 0.5)
    e->kind = ParityKind::Double;
  else if (zeroShare < 0.5 && qShare < 0.5)
    e->kind = ParityKind::None;
}

namespace {

// Pieces of runs (a run within one row) that the layout contradicts; `wantQ`
// asks that the run's member be Q in every row it covers, otherwise that it
// be no P.
uint64_t Contradictions(const CandidateLayout& layout, const std::vector<ParityRun>& runs, bool wantQ,
                        uint64_t* covered) {
  const LayoutShape& shape = *layout.shape;
  const uint64_t block = layout.blockSize;
  const size_t rows = shape.dataColumns.size();
  std::vector<int> columnOf(64, -1);
  for (size_t c = 0; c < layout.columnMember.size(); ++c)
    if (layout.columnMember[c] >= 0 && layout.columnMember[c] < 64) columnOf[layout.columnMember[c]] = static_cast<int>(c);
  uint64_t bad = 0;
  for (const ParityRun& run : runs) {
    const uint64_t start = std::max(run.start, layout.startOffset);
    if (start >= run.end) continue;
    const int column = run.member < 64 ? columnOf[run.member] : -1;
    for (uint64_t at = start; at < run.end;) {
      const uint64_t g = (at - layout.startOffset) / block;
      const uint64_t rowEnd = std::min(run.end, layout.startOffset + (g + 1) * block);
      const size_t row = static_cast<size_t>(g % rows);
      const bool fits = wantQ ? shape.qColumn[row] == column : shape.pColumn[row] != column;
      // Counted by rows, not sectors: one row of few sectors is as telling
      // as one of many.
      ++*covered;
      if (!fits) ++bad;
      at = rowEnd;
    }
  }
  return bad;
}

}  // namespace

bool LayoutFitsParity(const CandidateLayout& layout, const ParityEvidence& e) {
  if (!e.gathered) return true;
  const bool doubleParity = layout.shape->type == Raid6;
  uint64_t covered = 0;
  const uint64_t bad =
      doubleParity ? Contradictions(layout, e.qRuns, true, &covered) : Contradictions(layout, e.notParity, false, &covered);
  return bad * 50 <= covered;
}

}  // namespace tessaly

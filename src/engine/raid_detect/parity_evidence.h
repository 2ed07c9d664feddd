// Parity evidence from the members' pieces (all members present): where the
// XOR of a row's sectors is zero the array keeps one parity block (RAID4,
// RAID5, HP); where one member holds the XOR of all the others it is the Q
// block of a RAID6 row (P being the XOR of the data). Runs of sectors that
// say which member is Q, or which member cannot be P, let a candidate layout
// be checked against them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/raid_detect/candidate_layout.h"
#include "engine/raid_detect/member_samples.h"

namespace tessaly {

enum class ParityKind { Unknown, None, Single, Double };

struct ParityRun {
  uint64_t start = 0;  // member byte offsets [start, end)
  uint64_t end = 0;
  int member = 0;
};

struct ParityEvidence {
  bool gathered = false;     // every member was present
  uint64_t informative = 0;  // sectors where two members or more are not zero, and not all alike
  uint64_t xorZero = 0;      // ... whose XOR over the members is zero
  uint64_t qMatches = 0;     // ... where one member holds the XOR of the others
  ParityKind kind = ParityKind::Unknown;
  std::vector<ParityRun> qRuns;      // this member holds Q here
  std::vector<ParityRun> notParity;  // this member is zero where the row is not: it is no P block
};

// Walks every loaded piece of every member, sector by sector.
void GatherParityEvidence(const MemberSamples& samples, ParityEvidence* evidence);

// True when the layout puts Q and P where the evidence allows (a few
// contradicting sectors are tolerated: data can repeat by chance).
bool LayoutFitsParity(const CandidateLayout& layout, const ParityEvidence& evidence);

}  // namespace tessaly

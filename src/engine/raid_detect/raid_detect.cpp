// Layout detection: sample the members, gather parity evidence, find where
// the array can start, try every layout that fits, keep the ones whose
// structures check out, and accept one only when nothing else does.
#include "engine/raid_detect/raid_detect.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/device/partition_tables.h"
#include "engine/fs/file_tree.h"
#include "engine/fs/mount.h"
#include "engine/raid_detect/candidate_layout.h"
#include "engine/raid_detect/member_samples.h"
#include "engine/raid_detect/parity_evidence.h"
#include "engine/raid_detect/structure_probes.h"

namespace tessaly {
namespace {

// The first pieces of every member are read whole: partition tables and
// the first volumes' structures lie there. The rest of the budget is spread
// over the members for parity evidence; probes read more where they point.
constexpr uint64_t kHeadPieces = 16;  // 32 MiB
constexpr int kStartsPerMember = 8;
constexpr int kHpCycles[] = {2, 4, 8, 16, 32, 64};
constexpr size_t kThoroughChecks = 64;
constexpr size_t kEquivalenceChecks = 32;
// Every order of many members is more than a run should try (8 members:
// 5040 orders per shape, start and block size); past this many layouts
// the search stops and says so.
constexpr size_t kMaxLayoutsTried = 4000000;

struct Start {
  uint64_t offset = 0;
  int member = -1;  // -1: found in the XOR of the present members (a missing member's)
  ArrayStart kind = ArrayStart::None;
};

struct Scored {
  size_t shape = 0;
  CandidateLayout layout;
  StructureTally tally;
  size_t order = 0;  // enumeration order, which also ranks equal scores
};

void Progress(const TaskContext& context, uint64_t percent) { SendProgressPos(context.progressWindow, percent); }

// Sectors that can begin the array, on each member's first pieces, and in
// the XOR of the present members when one member is missing.
std::vector<Start> FindStarts(MemberSamples& samples, uint64_t headPieces, bool oneMissing) {
  std::vector<Start> starts;
  const size_t n = samples.Count();
  std::vector<int> found(n + 1, 0);
  std::vector<uint8_t> x(1024);
  for (uint64_t index = 0; index < headPieces && samples.IsLoaded(index); ++index) {
    for (uint32_t s = 0; s + 1024 <= kSamplePieceBytes; s += 512) {
      const uint64_t offset = index * kSamplePieceBytes + s;
      std::fill(x.begin(), x.end(), 0);
      for (size_t m = 0; m < n; ++m) {
        const uint8_t* bytes = samples.PieceBytes(m, index);
        if (!bytes) continue;
        if (oneMissing)
          for (size_t i = 0; i < 1024; ++i) x[i] ^= bytes[s + i];
        if (found[m] < kStartsPerMember && bytes[s + 510] == 0x55 && bytes[s + 511] == 0xAA) {
          const ArrayStart kind = ArrayStartKind(ByteView(bytes + s, 1024));
          if (kind == ArrayStart::None) continue;
          starts.push_back({offset, static_cast<int>(m), kind});
          ++found[m];
        }
      }
      if (oneMissing && found[n] < kStartsPerMember && x[510] == 0x55 && x[511] == 0xAA) {
        const ArrayStart kind = ArrayStartKind(ByteView(x.data(), x.size()));
        if (kind == ArrayStart::None) continue;
        starts.push_back({offset, -1, kind});
        ++found[n];
      }
    }
  }
  return starts;
}

std::vector<int> AllowedTypes(int missing, ParityKind kind) {
  switch (kind) {
    case ParityKind::Single: return {Raid5, Raid4, RaidHpDoubleCycle};
    case ParityKind::Double: return {Raid6};
    case ParityKind::None: return {Raid0};
    case ParityKind::Unknown: break;
  }
  std::vector<int> types;
  if (missing == 0) types.push_back(Raid0);
  if (missing <= 1) types.insert(types.end(), {Raid5, Raid4, RaidHpDoubleCycle});
  types.push_back(Raid6);
  return types;
}

std::vector<LayoutShape> MakeShapes(int columns, const std::vector<int>& types) {
  std::vector<LayoutShape> shapes;
  auto add = [&](int type, int rotation, int cycle) {
    LayoutShape s;
    if (!MakeLayoutShape(columns, type, rotation, cycle, &s)) return;
    for (const LayoutShape& other : shapes)
      if (other.matrix.rows == s.matrix.rows) return;  // a rotation that lays out the same
    shapes.push_back(std::move(s));
  };
  for (int type : types) {
    if (type == Raid0 || type == Raid4) {
      add(type, LeftSynchronous, 0);
      continue;
    }
    for (int rotation = LeftSynchronous; rotation <= RightAsynchronous; ++rotation) {
      if (type != RaidHpDoubleCycle) {
        add(type, rotation, 0);
        continue;
      }
      for (int cycle : kHpCycles)
        if (cycle * columns <= kRaidMaxRows) add(type, rotation, cycle);
    }
  }
  return shapes;
}

ArrayReadFn ReaderOf(const CandidateLayout& layout, MemberSamples& samples) {
  return [&layout, &samples](uint64_t offset, uint32_t length, uint8_t* out) {
    return ReadCandidateArray(layout, samples, offset, length, out);
  };
}

bool Valid(const StructureTally& t) { return t.failed == 0 && t.volumes > 0; }

// True when `b` reads what `a` reads wherever `a` maps member data that was
// read (and is not zero).
bool ReadsAlike(const CandidateLayout& a, const CandidateLayout& b, MemberSamples& samples) {
  const uint64_t block = a.blockSize;
  const uint64_t d = static_cast<uint64_t>(a.shape->dataPerRow);
  const uint64_t end = samples.SmallestSize();
  const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(block, 64u << 10));
  std::vector<uint8_t> x(chunk), y(chunk);
  for (uint64_t g = 0; a.startOffset + (g + 1) * block <= end; ++g) {
    const uint64_t memberStart = a.startOffset + g * block;
    bool loaded = true;
    for (uint64_t p = memberStart / kSamplePieceBytes; p <= (memberStart + block - 1) / kSamplePieceBytes; ++p)
      loaded = loaded && samples.IsLoaded(p);
    if (!loaded) continue;
    for (uint64_t k = 0; k < d; ++k) {
      const uint64_t arrayStart = (g * d + k) * block;
      for (uint64_t at = 0; at < block; at += chunk) {
        if (!ReadCandidateArray(a, samples, arrayStart + at, chunk, x.data())) break;
        if (std::all_of(x.begin(), x.end(), [](uint8_t c) { return c == 0; })) continue;
        if (!ReadCandidateArray(b, samples, arrayStart + at, chunk, y.data()) || x != y) return false;
      }
    }
  }
  return true;
}

uint64_t Fnv(const uint8_t* b, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

// Rows whose data blocks repeat one another (not zeros): what a layout
// shows when it takes a parity block for data, since P copies the only
// data block of a row whose other blocks are zeros.
uint64_t RepeatedBlocks(const CandidateLayout& layout, MemberSamples& samples) {
  const uint64_t block = layout.blockSize;
  const uint64_t d = static_cast<uint64_t>(layout.shape->dataPerRow);
  const uint32_t look = static_cast<uint32_t>(std::min<uint64_t>(block, 64u << 10));
  const uint64_t end = samples.SmallestSize();
  std::vector<std::vector<uint8_t>> blocks(d, std::vector<uint8_t>(look));
  uint64_t repeats = 0;
  for (uint64_t g = 0; layout.startOffset + (g + 1) * block <= end; ++g) {
    const uint64_t memberStart = layout.startOffset + g * block;
    if (!samples.IsLoaded(memberStart / kSamplePieceBytes)) continue;
    std::vector<uint64_t> hashes;
    for (uint64_t k = 0; k < d; ++k) {
      if (!ReadCandidateArray(layout, samples, (g * d + k) * block, look, blocks[k].data())) break;
      if (std::all_of(blocks[k].begin(), blocks[k].end(), [](uint8_t c) { return c == 0; })) continue;
      const uint64_t h = Fnv(blocks[k].data(), look);
      if (std::find(hashes.begin(), hashes.end(), h) != hashes.end()) ++repeats;
      hashes.push_back(h);
    }
  }
  return repeats;
}

RaidDetectLayout Describe(const Scored& s, const std::vector<LayoutShape>& shapes,
                          const std::vector<std::string>& paths) {
  RaidDetectLayout out;
  const LayoutShape& shape = shapes[s.shape];
  out.parameters.typeIndex = shape.type;
  out.parameters.rotationIndex = shape.rotation;
  out.parameters.blockSizeIndex = s.layout.blockSizeIndex;
  out.parameters.offsetText = std::to_string(s.layout.startOffset);
  out.parameters.hpCycleText = std::to_string(shape.type == RaidHpDoubleCycle ? shape.hpCycle : 16);
  out.matrix = shape.matrix;
  for (int member : s.layout.columnMember) out.columns.push_back(member >= 0 ? paths[member] : "missing");
  out.evidenceBytes = s.tally.passed;
  out.evidence = s.tally.evidence;
  return out;
}

// The engine's own view of the layout: the virtual RAID built as a submit
// builds it, its partition tables walked, every volume it can mount mounted.
bool EngineAccepts(const RaidDetectLayout& layout, MemberSamples& samples, const std::vector<std::string>& paths,
                   const StructureTally& tally, std::string* why) {
  RaidForm form;
  form.parameters = layout.parameters;
  form.matrix = layout.matrix;
  for (const std::string& path : layout.columns) {
    RaidMemberRow row;
    row.deviceName = path;
    if (path == "missing") {
      row.missing = true;
      row.size = "0";
    } else {
      row.path = path;
      const size_t m = static_cast<size_t>(std::find(paths.begin(), paths.end(), path) - paths.begin());
      row.size = std::to_string(samples.Size(m));
    }
    form.members.push_back(row);
  }
  DeviceInfo device;
  device.kind = VirtualRaid;
  device.displayName = "Virtual Raid (detected)";
  if (!BuildRaidRows(device, form, nullptr)) {
    *why = "the layout cannot be built";
    return false;
  }
  device.kind = VirtualRaid;
  DeviceHandle h{&device};
  if (!OpenDevice(h, AccessRead, why)) return false;
  ParsePartitionTables(h, device);
  CloseDevice(h);
  uint32_t recognised = 0;
  for (PartitionInfo& p : device.partitions) {
    if (p.fsName.empty()) continue;
    ++recognised;
    if (!CanMount(p)) continue;
    MountContext mount;
    mount.device = &device;
    mount.partition = &p;
    std::string reason;
    if (MountPartition(mount, &reason) != MountStatus::Done) {
      *why = p.fsName + " at " + std::to_string(p.startOffset) + " does not mount: " + reason;
      return false;
    }
  }
  if (recognised < tally.volumes) {
    *why = "the partition-table walk finds " + std::to_string(recognised) + " volumes, the structure checks " +
           std::to_string(tally.volumes);
    return false;
  }
  return true;
}

}  // namespace

void DetectRaidLayout(const RaidDetectRequest& request, const TaskContext& context, RaidDetectResult* result) {
  *result = RaidDetectResult{};
  const std::vector<std::string>& paths = request.members;
  const int present = static_cast<int>(paths.size());
  const int columns = request.memberCount > 0 ? request.memberCount : present;
  if (present < 1 || columns < 2 || columns > kRaidMaxColumns || columns < present || columns - present > 2) {
    result->failure = "give 2 to " + std::to_string(kRaidMaxColumns) +
                      " members, with --members at most two above the members given";
    return;
  }
  const int missing = columns - present;
  SendProgressRange(context.progressWindow, 100);

  MemberSamples samples;
  if (!samples.Open(paths, request.budgetPerMember, &result->failure)) return;
  const uint64_t smallest = samples.SmallestSize();
  const uint64_t totalPieces = (smallest + kSamplePieceBytes - 1) / kSamplePieceBytes;
  const uint64_t budgetPieces = std::max<uint64_t>(1, request.budgetPerMember / kSamplePieceBytes);
  const uint64_t head = std::min({kHeadPieces, totalPieces, std::max<uint64_t>(1, budgetPieces / 2)});
  std::vector<uint64_t> plan;
  for (uint64_t i = 0; i < head; ++i) plan.push_back(i);
  const uint64_t spread = std::min(budgetPieces / 2, totalPieces - head);
  for (uint64_t i = 0; i < spread; ++i) plan.push_back(head + (totalPieces - head) * i / spread);
  for (size_t i = 0; i < plan.size(); ++i) {
    if (IsCancelRequested()) {
      result->cancelled = true;
      return;
    }
    samples.LoadPiece(plan[i]);
    Progress(context, 30 * (i + 1) / plan.size());
  }

  ParityEvidence parity;
  if (missing == 0) GatherParityEvidence(samples, &parity);
  if (parity.gathered) {
    const char* what = parity.kind == ParityKind::Single   ? "one parity block per row (RAID4, RAID5, HP)"
                       : parity.kind == ParityKind::Double ? "P and Q blocks per row (RAID6)"
                       : parity.kind == ParityKind::None   ? "no parity (RAID0)"
                                                           : "too little data to tell parity";
    result->evidence.push_back("parity: " + std::to_string(parity.xorZero) + " of " +
                               std::to_string(parity.informative) + " sampled sectors XOR to zero, " +
                               std::to_string(parity.qMatches) + " hold the XOR of the others: " + what);
  }
  const std::vector<LayoutShape> shapes = MakeShapes(columns, AllowedTypes(missing, parity.kind));
  const std::vector<Start> starts = FindStarts(samples, head, missing == 1);
  if (starts.empty()) result->evidence.push_back("no partition table or boot sector found on the members' first pieces");
  for (const Start& s : starts)
    result->evidence.push_back("array start candidate at member offset " + std::to_string(s.offset) + " on " +
                               (s.member >= 0 ? paths[s.member] : std::string("the XOR of the members")));

  // Every layout that fits: each shape, start, block size and order.
  // Starts at a partition table come first; an array formatted whole (a
  // boot sector at its start) only when no partitioned array checks out,
  // since every volume of a partitioned array would also pass as one.
  std::vector<Scored> scored;
  size_t order = 0;
  for (const ArrayStart tier : {ArrayStart::PartitionTable, ArrayStart::BootSector}) {
  if (std::any_of(scored.begin(), scored.end(), [](const Scored& s) { return Valid(s.tally); })) break;
  for (size_t si = 0; si < starts.size(); ++si) {
    const Start& start = starts[si];
    if (start.kind != tier) continue;
    for (size_t shapeIndex = 0; shapeIndex < shapes.size(); ++shapeIndex) {
      if (IsCancelRequested()) {
        result->cancelled = true;
        return;
      }
      const LayoutShape& shape = shapes[shapeIndex];
      const int first = shape.dataColumns[0][0];
      std::vector<int> rest;
      for (int m = 0; m < present; ++m)
        if (m != start.member) rest.push_back(m);
      const int restMissing = missing - (start.member < 0 ? 1 : 0);
      if (restMissing < 0) continue;
      for (int i = 0; i < restMissing; ++i) rest.push_back(-1);
      std::sort(rest.begin(), rest.end());
      do {
        if (order >= kMaxLayoutsTried) break;
        CandidateLayout layout;
        layout.shape = &shape;
        layout.startOffset = start.offset;
        layout.columnMember.assign(columns, -1);
        layout.columnMember[first] = start.member;
        for (int c = 0, r = 0; c < columns; ++c)
          if (c != first) layout.columnMember[c] = rest[r++];
        for (int b = 0; b < kRaidBlockSizeCount; ++b) {
          layout.blockSizeIndex = b;
          layout.blockSize = RaidBlockSizeBytes(b);
          if (start.offset + layout.blockSize > smallest) break;
          if (!LayoutFitsParity(layout, parity)) continue;
          Scored s;
          s.shape = shapeIndex;
          s.layout = layout;
          s.order = order++;
          CheckArrayStructures(ReaderOf(s.layout, samples), false, &s.tally);
          if (s.tally.volumes > 0) scored.push_back(std::move(s));
        }
      } while (std::next_permutation(rest.begin(), rest.end()));
      Progress(context, 30 + 50 * (si * shapes.size() + shapeIndex + 1) / (starts.size() * shapes.size()));
    }
  }
  }

  if (order >= kMaxLayoutsTried)
    result->evidence.push_back("stopped after trying " + std::to_string(order) +
                               " layouts: too many member orders to try them all");
  // The best by checked bytes; the leaders are checked again, thoroughly.
  auto better = [](const Scored& a, const Scored& b) {
    if (Valid(a.tally) != Valid(b.tally)) return Valid(a.tally);
    if (a.tally.suspect != b.tally.suspect) return a.tally.suspect < b.tally.suspect;
    if (a.tally.volumes != b.tally.volumes) return a.tally.volumes > b.tally.volumes;
    if (a.tally.passed != b.tally.passed) return a.tally.passed > b.tally.passed;
    return a.order < b.order;
  };
  std::sort(scored.begin(), scored.end(), better);
  for (size_t i = 0; i < scored.size() && i < kThoroughChecks && Valid(scored[i].tally); ++i)
    CheckArrayStructures(ReaderOf(scored[i].layout, samples), true, &scored[i].tally);
  std::sort(scored.begin(), scored.end(), better);
  Progress(context, 90);

  for (size_t i = 0; i < scored.size() && i < 5; ++i) result->candidates.push_back(Describe(scored[i], shapes, paths));
  uint64_t total = 0;
  for (const RaidDetectLayout& c : result->candidates) total += c.evidenceBytes;
  for (RaidDetectLayout& c : result->candidates)
    c.confidence = total ? static_cast<int>(100 * c.evidenceBytes / total) : 0;
  for (size_t m = 0; m < samples.Count(); ++m) result->bytesRead.push_back(samples.BytesRead(m));

  if (scored.empty() || !Valid(scored[0].tally)) {
    result->evidence.push_back("no layout builds an array whose structures check out");
    return;
  }
  // Certain only when every other layout that checks out about as well
  // reads the same bytes, and the members were read whole (over samples,
  // two layouts that agree may still differ elsewhere).
  const Scored& best = scored[0];
  const uint64_t bestRepeats = RepeatedBlocks(best.layout, samples);
  size_t alike = 0;
  size_t setAside = 0;  // layouts that check out but read the array worse
  for (size_t i = 1; i < scored.size() && Valid(scored[i].tally); ++i) {
    // Fewer volumes where the same partition table lists them, or much
    // less structure that checks out: that layout reads the array worse.
    if (scored[i].tally.suspect > best.tally.suspect || scored[i].tally.volumes < best.tally.volumes ||
        scored[i].tally.passed * 2 <= best.tally.passed) {
      ++setAside;
      continue;
    }
    const bool readsAlike =
        ReadsAlike(best.layout, scored[i].layout, samples) && ReadsAlike(scored[i].layout, best.layout, samples);
    if (!readsAlike && RepeatedBlocks(scored[i].layout, samples) > bestRepeats) {
      ++setAside;
      continue;
    }
    if (i > kEquivalenceChecks || !readsAlike || !samples.WholeMembersRead()) {
      const RaidDetectLayout other = Describe(scored[i], shapes, paths);
      std::string order;
      for (const std::string& path : other.columns) order += " " + path;
      result->evidence.push_back("another layout checks out as well and reads differently: " +
                                 std::string(kRaidTypeNames[other.parameters.typeIndex]) + " " +
                                 kRaidRotationNames[other.parameters.rotationIndex] + ", block " +
                                 kRaidBlockSizeNames[other.parameters.blockSizeIndex] + ", offset " +
                                 other.parameters.offsetText + ", members" + order + " (" +
                                 std::to_string(other.evidenceBytes) + " bytes of structure check out, " +
                                 std::to_string(best.tally.passed) + " for the best)");
      return;
    }
    ++alike;
  }
  RaidDetectLayout layout = Describe(best, shapes, paths);
  std::string why;
  if (!EngineAccepts(layout, samples, paths, best.tally, &why)) {
    result->evidence.push_back("the best layout is refused by the engine: " + why);
    return;
  }
  // Certain by the rules above; less so when other layouts were only set
  // aside by weaker evidence, or when the members were sampled.
  layout.confidence = 100 - (setAside ? 10 : 0) - (samples.WholeMembersRead() ? 0 : 5);
  if (setAside)
    result->evidence.push_back(std::to_string(setAside) +
                               " other layouts that check out were set aside: they find fewer volumes, read files "
                               "as zeros, repeat blocks within a row or check out over less than half as much");
  if (alike > 0)
    result->evidence.push_back(std::to_string(alike) +
                               " other layouts read the same bytes over the whole members (they differ only where "
                               "every block is zero or repeats its parity)");
  result->candidates.insert(result->candidates.begin(), std::move(layout));
  // The runner-up list without the found one's duplicate.
  for (size_t i = 1; i < result->candidates.size(); ++i)
    if (result->candidates[i].columns == result->candidates[0].columns &&
        result->candidates[i].matrix.rows == result->candidates[0].matrix.rows &&
        result->candidates[i].parameters.blockSizeIndex == result->candidates[0].parameters.blockSizeIndex &&
        result->candidates[i].parameters.offsetText == result->candidates[0].parameters.offsetText) {
      result->candidates.erase(result->candidates.begin() + static_cast<long>(i));
      break;
    }
  result->found = true;
  Progress(context, 100);
}

}  // namespace tessaly

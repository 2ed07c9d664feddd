// Member pieces for layout detection, read once in 2 MiB pieces.
#include "engine/raid_detect/member_samples.h"

#include <algorithm>
#include <cstring>

namespace tessaly {

// Keeps an in-memory cache of member data, filled one piece index at a time for all members
// together. Open sets the members and the budget, so it has to come first; LoadPiece then fills
// the map that PieceBytes looks into, and Read joins the two for any byte range. The budget counts
// piece indexes, at least one: 5 MiB per member allows two.
bool MemberSamples::Open(const std::vector<std::string>& paths, uint64_t budgetPerMember, std::string* why) {
  members_.clear();
  pieces_.clear();
  budgetPieces_ = std::max<uint64_t>(1, budgetPerMember / kSamplePieceBytes);
  for (const std::string& path : paths) {
    auto member = std::make_unique<Member>();
    member->info.kind = ImageFile;
    member->info.path = path;
    member->handle = DeviceHandle(&member->info);
    std::string reason;
    if (!OpenDevice(member->handle, AccessRead, &reason)) {
      if (why) *why = "cannot open " + path + ": " + reason;
      return false;
    }
    if (!DeviceSize(member->handle, &member->size)) {
      if (why) *why = "cannot tell the size of " + path;
      return false;
    }
    members_.push_back(std::move(member));
  }
  return true;
}

uint64_t MemberSamples::SmallestSize() const {
  uint64_t smallest = UINT64_MAX;
  for (const auto& m : members_) smallest = std::min(smallest, m->size);
  return members_.empty() ? 0 : smallest;
}

// Members of unequal size can keep this false: with 3 MiB and 5 MiB, pieces 0 and 1 load, piece 2
// starts past the smaller, and the larger stays at 4 MiB read.
bool MemberSamples::WholeMembersRead() const {
  for (const auto& m : members_)
    if (m->bytesRead < m->size) return false;
  return true;
}

bool MemberSamples::LoadPiece(uint64_t index) {
  // Comes before the budget and failure tests, so pieces already held stay readable after either
  // stops new reads.
  if (pieces_.count(index)) return true;
  if (failed_ || pieces_.size() >= budgetPieces_ || members_.empty()) return false;
  const uint64_t start = index * kSamplePieceBytes;
  // The index test rejects a product that wrapped around; the size test keeps the subtraction
  // below from underflowing.
  if (index > UINT64_MAX / kSamplePieceBytes || start >= SmallestSize()) return false;
  std::vector<std::vector<uint8_t>> piece(members_.size());
  for (size_t m = 0; m < members_.size(); ++m) {
    Member& member = *members_[m];
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kSamplePieceBytes, member.size - start));
    std::vector<uint8_t> bytes(kSamplePieceBytes, 0);
    const uint32_t got = ReadDevice(member.handle, bytes.data(), want, start);
    if (got == 0) {
      failed_ = true;  // a member that stops reading is not read again piece after piece
      return false;
    }
    member.bytesRead += got;
    if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) bytes.clear();
    piece[m] = std::move(bytes);
  }
  // Stored only once all members have been read, so a piece in the map has an entry for each.
  pieces_.emplace(index, std::move(piece));
  return true;
}

std::vector<uint64_t> MemberSamples::LoadedPieces() const {
  std::vector<uint64_t> out;
  for (const auto& [index, piece] : pieces_) out.push_back(index);
  return out;
}

// Null also means not loaded; IsLoaded tells the two apart.
const uint8_t* MemberSamples::PieceBytes(size_t m, uint64_t index) const {
  auto it = pieces_.find(index);
  if (it == pieces_.end() || it->second[m].empty()) return nullptr;
  return it->second[m].data();
}

bool MemberSamples::Read(size_t m, uint64_t offset, uint32_t length, uint8_t* out) {
  // Compares by subtraction, as offset + length could overflow.
  if (m >= members_.size() || offset > members_[m]->size || length > members_[m]->size - offset) return false;
  while (length > 0) {
    const uint64_t index = offset / kSamplePieceBytes;
    const uint32_t inPiece = static_cast<uint32_t>(offset % kSamplePieceBytes);
    // 1024 bytes at 2 MiB - 512 take 512 from piece 0, then 512 from piece 1.
    const uint32_t take = std::min(length, kSamplePieceBytes - inPiece);
    // Must precede PieceBytes, so that null there can only mean zeros. On failure, out may already
    // be partly filled.
    if (!LoadPiece(index)) return false;
    const uint8_t* bytes = PieceBytes(m, index);
    if (bytes)
      std::memcpy(out, bytes + inPiece, take);
    else
      std::memset(out, 0, take);
    out += take;
    offset += take;
    length -= take;
  }
  return true;
}

}  // namespace tessaly

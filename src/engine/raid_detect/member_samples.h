// What layout detection reads of the RAID members: 2 MiB pieces at the same
// offsets on every member (so that rows line up across members), kept in
// memory, within a byte budget per member. Pieces that hold only zeros are
// kept as a mark, not as bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/device/device_info.h"

namespace tessaly {

constexpr uint32_t kSamplePieceBytes = 2u << 20;

class MemberSamples {
 public:
  // Opens every member read-only; false with *why naming the one that failed.
  bool Open(const std::vector<std::string>& paths, uint64_t budgetPerMember, std::string* why);

  size_t Count() const { return members_.size(); }
  uint64_t Size(size_t m) const { return members_[m]->size; }
  uint64_t SmallestSize() const;
  uint64_t BytesRead(size_t m) const { return members_[m]->bytesRead; }
  // True when every member was read to its end.
  bool WholeMembersRead() const;

  // Reads piece `index` of every member; false when the budget is spent, the
  // piece lies past the smallest member or a read fails.
  bool LoadPiece(uint64_t index);
  bool IsLoaded(uint64_t index) const { return pieces_.count(index) != 0; }
  // The loaded piece indexes, ascending.
  std::vector<uint64_t> LoadedPieces() const;
  // The bytes of a loaded piece of member m (kSamplePieceBytes, zero past the
  // member's end); null when the piece holds only zeros.
  const uint8_t* PieceBytes(size_t m, uint64_t index) const;

  // `length` bytes at `offset` of member m, loading pieces on demand within
  // the budget; false when they cannot be had.
  bool Read(size_t m, uint64_t offset, uint32_t length, uint8_t* out);

 private:
  struct Member {
    DeviceInfo info;
    DeviceHandle handle;
    uint64_t size = 0;
    uint64_t bytesRead = 0;
  };
  std::vector<std::unique_ptr<Member>> members_;
  // piece index -> one buffer per member (empty: all zeros)
  std::map<uint64_t, std::vector<std::vector<uint8_t>>> pieces_;
  uint64_t budgetPieces_ = 0;
  bool failed_ = false;
};

}  // namespace tessaly

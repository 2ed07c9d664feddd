// Reading a VirtualRaid device through its layout: an offset maps to a row
// of the rotation period, a data block in it and an offset on the members;
// a row that misses one data block while its P parity is present is rebuilt
// by XOR. Every member is opened once; its handle serves all its cells.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "engine/device/device_reader.h"
#include "engine/util/bytes.h"
#include "platform/platform_file.h"

namespace tessaly {
namespace {

constexpr uint32_t kMaxBlockSize = 32u << 20;

struct MemberCell {
  uint8_t cellType = RaidData;
  bool missing = false;
  int member = -1;  // index of the open member, -1 when missing
};

struct PeriodRow {
  uint8_t rebuildClass = 0;
  std::vector<MemberCell> cells;  // in key order
  std::vector<size_t> dataIndex;  // position in `cells` of data key k
};

class RaidReaderState final : public DeviceReaderState {
 public:
  RaidReaderState(const DeviceInfo& device, std::vector<platform::FileHandle> members, std::vector<PeriodRow> rows)
      : members_(std::move(members)),
        rows_(std::move(rows)),
        size_(device.sizeBytes),
        period_(device.raid.periodBytes),
        stripe_(device.raid.stripeBytes),
        block_(device.raid.blockSize),
        start_(device.raid.startOffset) {}

  uint32_t Read(void* buffer, uint32_t length, uint64_t offset) override {
    if (offset >= size_) return 0;
    length = static_cast<uint32_t>(std::min<uint64_t>(length, size_ - offset));
    uint8_t* out = static_cast<uint8_t*>(buffer);

    const uint64_t pos = offset % period_;
    size_t row = static_cast<size_t>(pos / stripe_);
    const uint64_t within = pos % stripe_;
    size_t key = static_cast<size_t>(within / block_);
    uint32_t inBlock = static_cast<uint32_t>(within % block_);
    uint64_t memberOffset;
    if (!CheckedMul(offset / stripe_, block_, &memberOffset) || !CheckedAdd(memberOffset, start_, &memberOffset))
      return 0;

    uint32_t copied = 0;
    while (copied < length) {
      const PeriodRow& r = rows_[row];
      for (; key < r.dataIndex.size() && copied < length; ++key) {
        // Only the part of the block that was asked for is read, straight
        // into the caller's buffer: a sector read does not cost a whole
        // block (up to 32 MiB) read and copied.
        const uint32_t take = std::min(length - copied, block_ - inBlock);
        if (!ReadDataRange(r, r.dataIndex[key], memberOffset, inBlock, take, out + copied)) return copied;
        copied += take;
        inBlock = 0;
      }
      key = 0;
      row = row + 1 == rows_.size() ? 0 : row + 1;
      if (!CheckedAdd(memberOffset, block_, &memberOffset)) return copied;
    }
    return copied;
  }

  bool Size(uint64_t* bytes) override {
    *bytes = size_;
    return true;
  }

 private:
  // `length` bytes from `inBlock` into the block at `blockStart` of one
  // member. The bytes past a short read are zeros; so is a range wholly past
  // the member's end when its block starts before it (a member shorter than
  // the array reads as its block always did).
  bool ReadMemberRange(const MemberCell& cell, uint64_t blockStart, uint32_t inBlock, uint32_t length,
                       uint8_t* target) {
    const platform::FileHandle& member = members_[cell.member];
    const int64_t n = platform::PositionedRead(member, target, length, blockStart + inBlock);
    uint8_t first;
    if (n == 0 && inBlock > 0 && platform::PositionedRead(member, &first, 1, blockStart) == 1) {
      std::memset(target, 0, length);
      return true;
    }
    if (n <= 0) return false;
    if (static_cast<uint64_t>(n) < length) std::memset(target + n, 0, length - static_cast<size_t>(n));
    return true;
  }

  bool ReadDataRange(const PeriodRow& r, size_t index, uint64_t blockStart, uint32_t inBlock, uint32_t length,
                     uint8_t* target) {
    const MemberCell& cell = r.cells[index];
    if (!cell.missing) return ReadMemberRange(cell, blockStart, inBlock, length, target);
    if (r.rebuildClass != 1) return false;
    return Rebuild(r, blockStart, inBlock, length, target);
  }

  // The missing data is the XOR of the same range of every other data block
  // of the row and of its P block (Q plays no part).
  bool Rebuild(const PeriodRow& r, uint64_t blockStart, uint32_t inBlock, uint32_t length, uint8_t* target) {
    bool first = true;
    for (const MemberCell& cell : r.cells) {
      if (cell.missing || cell.cellType == RaidParityQ) continue;
      if (first) {
        if (!ReadMemberRange(cell, blockStart, inBlock, length, target)) return false;
        first = false;
        continue;
      }
      if (scratch_.size() < length) scratch_.resize(length);
      if (!ReadMemberRange(cell, blockStart, inBlock, length, scratch_.data())) return false;
      XorInto(target, scratch_.data(), length);
    }
    return !first;
  }

  static void XorInto(uint8_t* target, const uint8_t* source, size_t length) {
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
      uint64_t a, b;
      std::memcpy(&a, target + i, 8);
      std::memcpy(&b, source + i, 8);
      a ^= b;
      std::memcpy(target + i, &a, 8);
    }
    for (; i < length; ++i) target[i] ^= source[i];
  }

  std::vector<platform::FileHandle> members_;
  std::vector<PeriodRow> rows_;
  uint64_t size_, period_, stripe_;
  uint32_t block_;
  uint64_t start_;
  std::vector<uint8_t> scratch_;
};

// The numbers of the layout agree with its rows: every row numbered in
// order, every row with the data blocks 0 .. d-1, period = rows x stripe.
bool LayoutConsistent(const RaidLayout& raid, std::string* why) {
  auto fail = [why](const char* text) {
    if (why) *why = text;
    return false;
  };
  if (raid.rows.empty()) return fail("the virtual RAID has no layout (submit it first)");
  if (raid.blockSize < 512 || raid.blockSize > kMaxBlockSize || !IsPowerOfTwo(raid.blockSize))
    return fail("the RAID block size is not a power of two from 512 B to 32 MiB");
  if (raid.stripeBytes == 0 || raid.stripeBytes % raid.blockSize != 0) return fail("the RAID stripe size is wrong");
  const uint64_t d = raid.stripeBytes / raid.blockSize;
  uint64_t period;
  if (!CheckedMul(raid.stripeBytes, raid.rows.size(), &period) || period != raid.periodBytes)
    return fail("the RAID period does not match its rows");
  uint16_t expected = 0;
  for (const auto& [number, row] : raid.rows) {
    if (number != expected++) return fail("the RAID rows are not numbered in order");
    for (uint64_t k = 0; k < d; ++k) {
      auto it = row.cells.find(static_cast<uint16_t>(k));
      if (it == row.cells.end() || it->second.cellType != RaidData) return fail("a RAID row lacks a data block");
    }
    uint64_t data = 0;
    for (const auto& [key, cell] : row.cells) data += cell.cellType == RaidData;
    if (data != d) return fail("a RAID row holds more data blocks than its stripe");
  }
  return true;
}

}  // namespace

// Every member with a cell in row 0 is opened once, read-only whatever
// `access` says; every other row's cells find their member by path.
std::unique_ptr<DeviceReaderState> OpenRaidReader(DeviceInfo& device, uint32_t /*access*/, std::string* why) {
  const RaidLayout& raid = device.raid;
  if (!LayoutConsistent(raid, why)) return nullptr;

  std::vector<platform::FileHandle> members;
  std::map<std::string, int> opened;
  for (const auto& [key, cell] : raid.rows.begin()->second.cells) {
    if (cell.missing || opened.count(cell.path)) continue;
    std::string reason;
    platform::FileHandle file = platform::OpenReadOnly(cell.path, nullptr, &reason);
    if (!file.IsOpen()) {
      if (why) *why = "cannot open RAID member " + cell.path + ": " + reason;
      return nullptr;  // the members opened so far close with `members`
    }
    opened.emplace(cell.path, static_cast<int>(members.size()));
    members.push_back(std::move(file));
  }
  if (members.empty()) {
    if (why) *why = "no RAID member is present";
    return nullptr;
  }

  std::vector<PeriodRow> rows;
  rows.reserve(raid.rows.size());
  for (const auto& [number, row] : raid.rows) {
    PeriodRow period;
    period.rebuildClass = row.rebuildClass;
    for (const auto& [key, cell] : row.cells) {
      MemberCell m;
      m.cellType = cell.cellType;
      m.missing = cell.missing;
      if (!cell.missing) {
        auto it = opened.find(cell.path);
        if (it == opened.end()) {
          if (why) *why = "RAID member " + cell.path + " has no cell in row 0";
          return nullptr;
        }
        m.member = it->second;
      }
      if (cell.cellType == RaidData) period.dataIndex.push_back(period.cells.size());
      period.cells.push_back(m);
    }
    rows.push_back(std::move(period));
  }
  return std::make_unique<RaidReaderState>(device, std::move(members), std::move(rows));
}

}  // namespace tessaly

#include "engine/output/data_copy.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/fs/ntfs_lznt1.h"
#include "engine/util/bytes.h"

namespace tessaly {

void DataPlan::AddData(uint64_t offset, uint64_t bytes) {
  if (bytes == 0) return;
  if (!pieces.empty()) {
    DataPiece& last = pieces.back();
    uint64_t end = 0;
    if (!last.zero && CheckedAdd(last.offset, last.length, &end) && end == offset &&
        last.length <= UINT64_MAX - bytes) {
      last.length += bytes;
      return;
    }
  }
  pieces.push_back(DataPiece{offset, bytes, false});
}

void DataPlan::AddZeros(uint64_t bytes) {
  if (bytes == 0) return;
  if (!pieces.empty() && pieces.back().zero && pieces.back().length <= UINT64_MAX - bytes) {
    pieces.back().length += bytes;
    return;
  }
  pieces.push_back(DataPiece{0, bytes, true});
}

void DataPlan::AddCompressedUnit(uint64_t unitBytes, const std::vector<DataSource>& stored) {
  if (unitBytes == 0) return;
  DataPiece piece;
  piece.offset = stored.empty() ? 0 : stored.front().offset;
  piece.length = unitBytes;
  piece.compressed = true;
  piece.firstSource = static_cast<uint32_t>(sources.size());
  piece.sourceCount = static_cast<uint32_t>(stored.size());
  piece.keep = unitBytes;
  sources.insert(sources.end(), stored.begin(), stored.end());
  pieces.push_back(piece);
}

void DataPlan::ZeroFrom(uint64_t position) {
  uint64_t at = 0;
  size_t i = 0;
  for (; i < pieces.size() && at < position; ++i) {
    DataPiece& piece = pieces[i];
    const uint64_t valid = position - at;
    if (piece.length > valid) {
      if (piece.compressed) {
        piece.keep = std::min(piece.keep, valid);
      } else if (!piece.zero) {
        // Split: the valid head stays, the tail becomes zeros.
        const uint64_t tail = piece.length - valid;
        piece.length = valid;
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1, DataPiece{0, tail, true});
        ++i;
        break;
      }
    }
    at += piece.length;
  }
  // Everything after the valid length: one zero stretch of the same size.
  uint64_t rest = 0;
  for (size_t j = i; j < pieces.size(); ++j) rest = rest <= UINT64_MAX - pieces[j].length ? rest + pieces[j].length : UINT64_MAX;
  pieces.resize(i);
  AddZeros(rest);
}

uint64_t DataPlan::PieceBytes() const {
  uint64_t total = 0;
  for (const DataPiece& p : pieces)
    if (!CheckedAdd(total, p.length, &total)) return UINT64_MAX;
  return total;
}

namespace {

// The spare buffer of this thread, kept up to a few pieces.
struct SpareBuffer {
  platform::PieceMemory data;
  size_t size = 0;
};
thread_local SpareBuffer tSpare;
constexpr size_t kLargestSpare = 4 * kCopyPieceBytes;

}  // namespace

CopyBuffer::~CopyBuffer() {
  if (data_ != nullptr && size_ <= kLargestSpare && size_ > tSpare.size) {
    tSpare.data = std::move(data_);
    tSpare.size = size_;
  }
}

uint8_t* CopyBuffer::Reserve(size_t bytes) {
  if (bytes > size_ && tSpare.size >= bytes) {
    std::swap(data_, tSpare.data);
    std::swap(size_, tSpare.size);
  }
  if (bytes > size_) {
    // A buffer of more than 256 KiB is made a whole piece at once, which
    // the platform gives in large pages: growing it run by run would touch
    // fresh small pages each time.
    if (bytes > (size_t{256} << 10) && bytes < kCopyPieceBytes) bytes = kCopyPieceBytes;
    // Not value-initialised: whoever reads into it clears what it reads.
    data_ = platform::AllocatePieceMemory(bytes);
    if (data_ == nullptr) throw std::bad_alloc();  // as `new` does
    size_ = bytes;
  }
  return data_.get();
}

namespace {

uint32_t SectorSizeOf(const DeviceHandle& h) {
  const int32_t s = h.device != nullptr ? h.device->sectorSize : 0;
  return s > 0 && IsSaneSectorSize(static_cast<uint64_t>(s)) ? static_cast<uint32_t>(s) : 512;
}

bool IsAllZero(const uint8_t* data, uint64_t length) {
  return length == 0 || (data[0] == 0 && std::memcmp(data, data + 1, static_cast<size_t>(length - 1)) == 0);
}

// Reads `length` bytes at `offset` into `buffer`, asking the device for whole
// sectors (raw disks accept nothing else); whatever the device does not
// deliver reads as zeros. The buffer is cleared only where no data arrived
// (the tail of a short read at the device end, or a failed read), which
// gives the same bytes as clearing it first without a 2 MiB clear per piece.
// When the read fails, the sectors are read one by one so that only the
// unreadable ones stay zero. Returns false (and the first unreadable offset)
// when anything failed.
bool ReadPiece(DeviceHandle& h, uint8_t* buffer, uint64_t length, uint64_t offset, uint32_t sector,
               uint64_t* failedAt) {
  const uint64_t rounded = (length + sector - 1) / sector * sector;
  const uint64_t deviceSize = h.device != nullptr ? h.device->sizeBytes : 0;
  const uint32_t got = ReadDevice(h, buffer, static_cast<uint32_t>(rounded), offset);
  if (got != 0) {
    if (got < rounded) std::memset(buffer + got, 0, static_cast<size_t>(rounded - got));
    return true;
  }
  std::memset(buffer, 0, static_cast<size_t>(rounded));
  *failedAt = offset;
  // Nothing lies beyond the end of the device: no point in asking sector by sector.
  if (deviceSize != 0 && offset >= deviceSize) return false;
  bool any = false;
  // Sector by sector without reading ahead (into the bad area again).
  SetDeviceReadAhead(h, false);
  for (uint64_t pos = 0; pos < rounded; pos += sector) {
    if (ReadDevice(h, buffer + pos, sector, offset + pos) == 0) {
      std::memset(buffer + pos, 0, sector);
      if (!any) *failedAt = offset + pos;
      any = true;
    }
  }
  SetDeviceReadAhead(h, true);
  return !any;
}

void NoteReadFailure(TaskContext& context, CopyResult& result, uint64_t offset) {
  LogReadFailure(context.logWindow, "error", DeviceLogName(context.device), LogError, offset);
  if (!result.readFailed) result.firstFailedOffset = offset;
  result.readFailed = true;
}

// Reads the stored bytes of a compression unit and expands them into `unit`
// (piece.length bytes). False when they cannot be read or do not expand: the
// failure is logged once and the unit is to be read as zeros.
bool ExpandUnit(TaskContext& context, DeviceHandle& h, const DataPlan& plan, const DataPiece& piece, uint32_t sector,
                std::vector<uint8_t>& stored, std::vector<uint8_t>& unit, CopyResult& result) {
  // A unit's stored form is never larger than the unit; more is damage.
  uint64_t total = 0;
  bool fits = piece.firstSource + uint64_t{piece.sourceCount} <= plan.sources.size();
  for (uint32_t i = 0; fits && i < piece.sourceCount; ++i) {
    const uint64_t length = plan.sources[piece.firstSource + i].length;
    fits = length <= piece.length - total;
    if (fits) total += length;
  }
  if (!fits) {
    NoteReadFailure(context, result, piece.offset);
    return false;
  }
  if (stored.size() < total + sector) stored.resize(static_cast<size_t>(total + sector));
  if (unit.size() < piece.length) unit.resize(static_cast<size_t>(piece.length));
  uint64_t at = 0;
  for (uint32_t i = 0; i < piece.sourceCount; ++i) {
    const DataSource& source = plan.sources[piece.firstSource + i];
    uint64_t failedAt = 0;
    if (!ReadPiece(h, stored.data() + at, source.length, source.offset, sector, &failedAt)) {
      NoteReadFailure(context, result, failedAt);
      return false;
    }
    at += source.length;
  }
  if (!Lznt1Decompress(stored.data(), static_cast<size_t>(total), unit.data(), static_cast<size_t>(piece.length))) {
    NoteReadFailure(context, result, piece.offset);
    return false;
  }
  return true;
}

}  // namespace

CopyResult CopyPlan(TaskContext& context, DeviceHandle& h, const DataPlan& plan, DataSink& sink,
                    const CopyProgressFn& progress, CopyBuffer* reuse) {
  CopyResult result;
  const uint32_t sector = SectorSizeOf(h);
  const uint64_t deviceSize = h.device != nullptr ? h.device->sizeBytes : 0;
  CopyBuffer own;
  CopyBuffer& buffer = reuse != nullptr ? *reuse : own;
  std::vector<uint8_t> stored, unit;  // a compression unit as stored and expanded
  uint64_t position = 0;  // file position of the next byte
  for (const DataPiece& piece : plan.pieces) {
    if (position >= plan.length) break;
    const uint64_t take = std::min(piece.length, plan.length - position);
    if (piece.compressed) {
      if (IsCancelRequested()) {
        result.cancelled = true;
        return result;
      }
      const uint64_t n = std::min(take, piece.keep);
      if (n > 0 && ExpandUnit(context, h, plan, piece, sector, stored, unit, result)) {
        const bool skip = sink.SkipsZeros() && IsAllZero(unit.data(), n);
        if (!skip && !sink.Write(position, unit.data(), n)) {
          result.writeFailed = true;
          return result;
        }
      }
      position += take;
      if (progress) progress(position);
      continue;
    }
    if (piece.zero) {
      position += take;  // the sink reads as zeros where nothing is written
      if (progress) progress(position);
      continue;
    }
    // Room for the largest read of this piece: 2 MiB, or the piece rounded
    // up to whole sectors.
    const uint64_t largest = std::min(kCopyPieceBytes, take);
    uint8_t* data = buffer.Reserve(static_cast<size_t>((largest + sector - 1) / sector * sector));
    for (uint64_t done = 0; done < take;) {
      if (IsCancelRequested()) {
        result.cancelled = true;
        return result;
      }
      const uint64_t n = std::min(kCopyPieceBytes, take - done);
      uint64_t at = 0;
      if (!CheckedAdd(piece.offset, done, &at)) at = UINT64_MAX;
      if (deviceSize != 0 && at >= deviceSize) {
        // Nothing of this piece can be read: one log line, and the rest of
        // the piece stays zeros without being read or written piece by piece.
        LogReadFailure(context.logWindow, "error", DeviceLogName(context.device), LogError, at);
        if (!result.readFailed) result.firstFailedOffset = at;
        result.readFailed = true;
        position += take - done;
        if (progress) progress(position);
        break;
      }
      uint64_t failedAt = 0;
      if (!ReadPiece(h, data, n, at, sector, &failedAt)) {
        LogReadFailure(context.logWindow, "error", DeviceLogName(context.device), LogError, failedAt);
        if (!result.readFailed) result.firstFailedOffset = failedAt;
        result.readFailed = true;
      }
      const bool skip = sink.SkipsZeros() && IsAllZero(data, n);
      if (!skip && !sink.Write(position, data, n)) {
        result.writeFailed = true;
        return result;
      }
      done += n;
      position += n;
      if (progress) progress(position);
    }
  }
  if (IsCancelRequested()) {
    result.cancelled = true;
    return result;
  }
  if (!sink.Finish(plan.length)) result.writeFailed = true;
  return result;
}

}  // namespace tessaly

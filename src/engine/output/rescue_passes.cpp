// The passes of an image copy: copying, trimming, scraping, retrying.
#include "engine/output/rescue_passes.h"

#include <algorithm>
#include <cstring>

#include "engine/device/device_log.h"
#include "engine/device/read_ahead.h"
#include "platform/platform_output.h"

namespace tessaly {
namespace {

constexpr uint64_t kChunk = uint64_t{1} << 21;
// The skip after a failed large read starts here and doubles with every
// failure in a row, so that a long bad stretch costs few reads.
constexpr uint64_t kFirstSkip = uint64_t{64} << 10;
constexpr uint64_t kMaxSkip = uint64_t{1} << 30;

enum Pass : int32_t { CopyForward = 1, CopyBackward = 2, CopyLast = 3, Trimming = 4, Scraping = 5, Retrying = 6 };

bool IsFailed(char status) {
  return status == RescueNonTrimmed || status == RescueNonScraped || status == RescueBadSector;
}

int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class Rescue {
 public:
  Rescue(DeviceHandle& source, const std::string& sourceName, int target, const RescueSettings& s, RescueMap& map,
         MessageSink* log)
      : source_(source), sourceName_(sourceName), target_(target), s_(s), map_(map), log_(log),
        end_(s.start + s.size), fullChunks_(s.size / kChunk) {}

  bool Run() {
    SendProgressRange(log_, fullChunks_);
    skipLimit_ = std::max(kFirstSkip, std::min(kMaxSkip, s_.size / 100));
    const Pass order[] = {CopyForward, CopyBackward, CopyLast, Trimming, Scraping};
    for (Pass pass : order) {
      if (!RunPass(pass, 0)) return false;
      if (stopped_) return true;
    }
    for (int i = 0; i < s_.retries; ++i) {
      if (!RunPass(Retrying, i)) return false;
      if (stopped_) return true;
    }
    map_.currentStatus = RescueFinished;
    map_.currentPos = end_;
    return true;
  }

  bool cancelled() const { return stopped_; }

  // After every read: the progress figures and the mapfile, each at most a
  // few times a second (always when `force`).
  void Changed(bool force) {
    const int64_t now = NowNanoseconds();
    if (!force && now - lastReport_ < 250'000'000) return;
    lastReport_ = now;
    uint64_t rescued = 0, bad = 0, runs = 0;
    bool inRun = false;
    for (const RescueArea& a : map_.AreasIn(s_.start, s_.size)) {
      if (a.status == RescueFinished) rescued += a.size;
      const bool failed = IsFailed(a.status);
      if (failed) bad += a.size;
      if (failed && !inRun) ++runs;
      inRun = failed;
    }
    if (s_.bytesDone) s_.bytesDone->store(rescued + bad);
    if (s_.progress) {
      s_.progress->rescued = rescued;
      s_.progress->badBytes = bad;
      s_.progress->badAreas = runs;
      if (now - rateSince_ >= 1'000'000'000) {
        s_.progress->rate = (readBytes_ - rateBytes_) * 1'000'000'000 / static_cast<uint64_t>(now - rateSince_);
        rateSince_ = now;
        rateBytes_ = readBytes_;
      }
    }
    if (s_.mapChanged && (force || now - lastMapWrite_ >= 2'000'000'000)) {
      lastMapWrite_ = now;
      s_.mapChanged(map_);
    }
  }
  const std::string& writeError() const { return writeError_; }

 private:
  bool RunPass(Pass pass, int retry) {
    map_.currentPass = pass <= CopyLast ? pass : pass == Retrying ? retry + 1 : 1;
    if (s_.progress) s_.progress->pass = pass + retry;
    // The copy passes read large pieces ahead; trimming, scraping and
    // retrying read single sectors, where reading ahead would ask the disk
    // for the sectors of the bad area next to them again and again.
    SetDeviceReadAhead(source_, pass <= CopyLast);
    switch (pass) {
      case CopyForward: map_.currentStatus = RescueNonTried; return Copy(true, true);
      case CopyBackward: map_.currentStatus = RescueNonTried; return Copy(false, true);
      case CopyLast: map_.currentStatus = RescueNonTried; return Copy(true, false);
      case Trimming: map_.currentStatus = RescueNonTrimmed; return Trim();
      case Scraping: map_.currentStatus = RescueNonScraped; return SectorByPass(RescueNonScraped, true);
      case Retrying: map_.currentStatus = RescueBadSector; return SectorByPass(RescueBadSector, retry % 2 == 1);
    }
    return true;
  }

  std::vector<RescueArea> AreasWith(char status) const {
    std::vector<RescueArea> out;
    for (const RescueArea& a : map_.AreasIn(s_.start, s_.size))
      if (a.status == status) out.push_back(a);
    return out;
  }

  // Copying: 2 MiB reads on the chunk grid of the range over the areas not
  // tried yet; a failed read marks its piece for trimming and, when
  // skipping, jumps further ahead (or back) the more reads fail in a row.
  bool Copy(bool forward, bool skipping) {
    std::vector<RescueArea> areas = AreasWith(RescueNonTried);
    if (forward && skipping) return CopyAhead(areas);
    if (!forward) std::reverse(areas.begin(), areas.end());
    for (const RescueArea& area : areas) {
      const uint64_t areaEnd = area.pos + area.size;
      uint64_t skip = 0;
      if (forward) {
        for (uint64_t pos = area.pos; pos < areaEnd;) {
          const uint64_t gridEnd = s_.start + ((pos - s_.start) / kChunk + 1) * kChunk;
          const uint64_t pieceEnd = std::min(areaEnd, gridEnd);
          bool ok = true;
          if (!CopyPiece(pos, pieceEnd - pos, &ok)) return false;
          if (pieceEnd == gridEnd && gridEnd <= s_.start + fullChunks_ * kChunk)
            SendProgressPos(log_, (pieceEnd - s_.start) / kChunk - 1);
          if (stopped_ || Stop()) return true;
          pos = pieceEnd;
          if (!ok && skipping) pos = std::min(areaEnd, pos + NextSkip(skip));
          if (ok) skip = 0;
        }
      } else {
        for (uint64_t end = areaEnd; end > area.pos;) {
          const uint64_t gridStart = s_.start + (end - s_.start - 1) / kChunk * kChunk;
          const uint64_t pieceStart = std::max(area.pos, gridStart);
          bool ok = true;
          if (!CopyPiece(pieceStart, end - pieceStart, &ok)) return false;
          if (stopped_ || Stop()) return true;
          end = pieceStart;
          if (!ok && skipping) end = end - std::min(end - area.pos, NextSkip(skip));
          if (ok) skip = 0;
        }
      }
    }
    return true;
  }

  // The end of the piece that starts at `pos`: the next grid line, or the
  // area's end.
  uint64_t PieceEnd(uint64_t pos, uint64_t areaEnd) const {
    const uint64_t gridEnd = s_.start + ((pos - s_.start) / kChunk + 1) * kChunk;
    return std::min(areaEnd, gridEnd);
  }

  // The first pass, forward with skipping, reading the next pieces while
  // this one is written. The reads are the ones a piece-by-piece copy makes,
  // in the same order: nothing is read past a failed read until its skip
  // is known, and nothing after a Stop.
  bool CopyAhead(const std::vector<RescueArea>& areas) {
    ReadAhead::Settings settings;
    settings.capacity = 0;  // each buffer as large as its pieces
    settings.mode = ReadAhead::Mode::Whole;
    settings.pauseAfterShortRead = true;
    ReadAhead ahead(source_, ReadDevice, settings);
    for (const RescueArea& area : areas) {
      const uint64_t areaEnd = area.pos + area.size;
      uint64_t skip = 0;
      uint64_t asked = area.pos;  // pieces before this have been asked for
      ahead.Drop();
      for (uint64_t pos = area.pos; pos < areaEnd;) {
        // The piece at `pos` is asked for even after a Stop; those after it
        // only while none is pressed.
        while (asked < areaEnd && (asked == pos || !IsCancelRequested()) && ahead.HasRoom()) {
          const uint64_t end = PieceEnd(asked, areaEnd);
          ahead.Request({asked, static_cast<uint32_t>(end - asked), 0});
          asked = end;
        }
        const Piece* piece = ahead.Next();
        const uint64_t pieceEnd = PieceEnd(pos, areaEnd);
        const uint64_t gridEnd = s_.start + ((pos - s_.start) / kChunk + 1) * kChunk;
        bool ok = true;
        if (!StorePiece(pos, pieceEnd - pos, piece->data, piece->got, &ok)) return false;
        if (pieceEnd == gridEnd && gridEnd <= s_.start + fullChunks_ * kChunk)
          SendProgressPos(log_, (pieceEnd - s_.start) / kChunk - 1);
        if (stopped_ || Stop()) return true;
        pos = pieceEnd;
        if (!ok) {
          // Where to go on is known now: forget what was asked for past it.
          pos = std::min(areaEnd, pos + NextSkip(skip));
          ahead.Drop();
          asked = pos;
        }
        if (ok) skip = 0;
      }
    }
    return true;
  }

  uint64_t NextSkip(uint64_t& skip) {
    skip = skip == 0 ? kFirstSkip : std::min(skipLimit_, skip * 2);
    return skip;
  }

  // One large read. What comes before a failure (a short count) is kept;
  // the rest of the piece waits for trimming.
  bool CopyPiece(uint64_t pos, uint64_t length, bool* ok) {
    map_.currentPos = pos;
    buffer_.assign(static_cast<size_t>(length), 0);
    const uint32_t got = ReadDevice(source_, buffer_.data(), static_cast<uint32_t>(length), pos);
    return StorePiece(pos, length, buffer_.data(), got, ok);
  }

  // Writes what a large read of `length` bytes at `pos` delivered (`got`)
  // and marks the map; a short read leaves the rest of the piece failed.
  bool StorePiece(uint64_t pos, uint64_t length, const uint8_t* data, uint32_t got, bool* ok) {
    map_.currentPos = pos;
    const uint64_t whole = got >= length ? length : got - got % s_.sectorSize;
    if (whole > 0) {
      if (!Write(data, whole, pos)) return false;
      Read(pos, whole);
    }
    *ok = whole == length;
    if (!*ok) {
      LogReadFailure(log_, "error", sourceName_, LogError, pos + whole);
      Failed(pos + whole, length - whole, RescueNonTrimmed);
    }
    Changed(false);
    return true;
  }

  // Trimming: from the leading edge of each failed piece forward, sector by
  // sector, to the first sector that fails; then from the trailing edge
  // backward to the first that fails; the inside waits for scraping.
  bool Trim() {
    for (const RescueArea& area : AreasWith(RescueNonTrimmed)) {
      const uint64_t areaEnd = area.pos + area.size;
      uint64_t low = area.pos;
      bool failed = false;
      while (low < areaEnd && !failed) {
        const uint64_t n = SectorAt(low, areaEnd);
        if (!ReadSector(low, n, &failed)) return false;
        if (stopped_) return true;
        low += n;
      }
      if (!failed) continue;
      uint64_t high = areaEnd;
      failed = false;
      while (high > low && !failed) {
        const uint64_t at = SectorBefore(high, low);
        if (!ReadSector(at, high - at, &failed)) return false;
        if (stopped_) return true;
        high = at;
      }
      // Between the two sectors that failed: left to scraping.
      if (high > low) {
        for (const RescueArea& a : map_.AreasIn(low, high - low))
          if (a.status == RescueNonTrimmed) map_.Mark(a.pos, a.size, RescueNonScraped);
        Changed(false);
      }
    }
    return true;
  }

  // Scraping and retrying: every sector of the areas of `status`, one read each.
  bool SectorByPass(char status, bool forward) {
    std::vector<RescueArea> areas = AreasWith(status);
    if (!forward) std::reverse(areas.begin(), areas.end());
    for (const RescueArea& area : areas) {
      const uint64_t areaEnd = area.pos + area.size;
      if (forward) {
        for (uint64_t at = area.pos; at < areaEnd;) {
          const uint64_t n = SectorAt(at, areaEnd);
          bool failed = false;
          if (!ReadSector(at, n, &failed)) return false;
          if (stopped_) return true;
          at += n;
        }
      } else {
        for (uint64_t end = areaEnd; end > area.pos;) {
          const uint64_t at = SectorBefore(end, area.pos);
          bool failed = false;
          if (!ReadSector(at, end - at, &failed)) return false;
          if (stopped_) return true;
          end = at;
        }
      }
    }
    return true;
  }

  // The sector that starts at `at` (sectors counted from the device's
  // start), cut at `limit`.
  uint64_t SectorAt(uint64_t at, uint64_t limit) const {
    const uint64_t next = (at / s_.sectorSize + 1) * s_.sectorSize;
    return std::min(next, limit) - at;
  }
  // The start of the sector that ends at `end`, not before `floor`.
  uint64_t SectorBefore(uint64_t end, uint64_t floor) const {
    const uint64_t start = (end - 1) / s_.sectorSize * s_.sectorSize;
    return std::max(start, floor);
  }

  bool ReadSector(uint64_t at, uint64_t n, bool* failed) {
    map_.currentPos = at;
    uint8_t sector[4096];
    uint8_t* data = n <= sizeof sector ? sector : (buffer_.resize(static_cast<size_t>(n)), buffer_.data());
    std::memset(data, 0, static_cast<size_t>(n));
    const uint32_t got = ReadDevice(source_, data, static_cast<uint32_t>(n), at);
    *failed = got < n;
    if (*failed) {
      Failed(at, n, RescueBadSector);
    } else {
      if (!Write(data, n, at)) return false;
      Read(at, n);
    }
    Changed(false);
    if (Stop()) stopped_ = true;
    return true;
  }

  bool Write(const void* data, uint64_t n, uint64_t sourcePos) {
    if (platform::PositionedWrite(target_, data, n, s_.targetStart + (sourcePos - s_.start), &writeError_)) return true;
    writeErrorAt_ = s_.targetStart + (sourcePos - s_.start);
    return false;
  }

  void Read(uint64_t pos, uint64_t n) {
    map_.Mark(pos, n, RescueFinished);
    lastGood_ = NowNanoseconds();
    readBytes_ += n;
    if (s_.progress) s_.progress->lastGoodRead = lastGood_;
  }

  void Failed(uint64_t pos, uint64_t n, char status) { map_.Mark(pos, n, status); }

  bool Stop() {
    if (IsCancelRequested()) stopped_ = true;
    return stopped_;
  }

  DeviceHandle& source_;
  const std::string& sourceName_;
  int target_;
  const RescueSettings& s_;
  RescueMap& map_;
  MessageSink* log_;
  const uint64_t end_;
  const uint64_t fullChunks_;
  uint64_t skipLimit_ = kFirstSkip;
  std::vector<uint8_t> buffer_;
  bool stopped_ = false;
  std::string writeError_;
  uint64_t writeErrorAt_ = 0;
  int64_t lastGood_ = 0;
  int64_t lastReport_ = 0;
  int64_t lastMapWrite_ = NowNanoseconds();
  int64_t rateSince_ = NowNanoseconds();
  uint64_t readBytes_ = 0;
  uint64_t rateBytes_ = 0;
};

}  // namespace

bool RunRescuePasses(DeviceHandle& source, const std::string& sourceName, int target, const RescueSettings& settings,
                     RescueMap& map, MessageSink* log, bool* cancelled, std::string* writeError) {
  Rescue rescue(source, sourceName, target, settings, map, log);
  const bool ok = rescue.Run();
  rescue.Changed(true);
  if (cancelled) *cancelled = rescue.cancelled();
  if (!ok && writeError) *writeError = rescue.writeError();
  return ok;
}

std::vector<BadRange> FailedRuns(const RescueMap& map, uint64_t start, uint64_t size) {
  std::vector<BadRange> runs;
  for (const RescueArea& a : map.AreasIn(start, size)) {
    if (!IsFailed(a.status)) continue;
    if (!runs.empty() && runs.back().offset + runs.back().length == a.pos)
      runs.back().length += a.size;
    else
      runs.push_back({a.pos, a.size});
  }
  return runs;
}

}  // namespace tessaly

/*
 * Reads pieces of a device on a thread of its own into a ring of reused slots, and repeats failed
 * reads sector by sector. Request gives a piece the next sequence number, Run fills the slots in
 * that order, and Next hands out the oldest piece while taking back the one before. The counters
 * are guarded by mutex_ and changes to them are signalled through changed_; the read itself runs
 * under deviceMutex_ only, so a slow device does not block Request. Without a thread, Next does
 * the reading. PieceStream turns a numbered plan into such requests and starts over when pieces
 * are taken out of order.
 */
#include "engine/device/read_ahead.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace tessaly {

PieceRead ReadSectorwise(const DeviceReadFn& read, DeviceHandle& h, uint8_t* buffer, uint32_t size, uint64_t offset,
                         uint64_t counted, uint32_t sectorSize, uint64_t deviceSize, std::vector<BadStretch>* bad) {
  const uint32_t got = read(h, buffer, size, offset);
  if (got >= size) return PieceRead::Read;
  std::memset(buffer + got, 0, size - got);
  // A short read counts as complete when it reaches the device's end or the size is unknown; the
  // rest is already zero. A read that delivered nothing always goes on to the retries.
  if (got > 0 && (deviceSize == 0 || offset + got >= deviceSize)) return PieceRead::Read;  // the device ends here
  bool any = false;
  uint64_t badFirst = 0, badCount = 0;
  // Sector by sector without reading ahead (into the bad area again).
  SetDeviceReadAhead(h, false);
  // A destructor restores reading ahead, so it also happens on the Cancelled return inside the
  // loop.
  struct ReadAheadBack {
    DeviceHandle& h;
    ~ReadAheadBack() { SetDeviceReadAhead(h, true); }
  } back{h};
  auto endStretch = [&] {
    if (badCount > 0 && bad != nullptr) bad->push_back({badFirst, badCount});
    badCount = 0;
  };
  // Starts at the sector that holds the first missing byte: with got = 1300 and 512-byte sectors
  // that is 1024, so the part of the sector already read is read again.
  for (uint32_t at = got / sectorSize * sectorSize; at < size; at += sectorSize) {
    if (IsCancelRequested()) return PieceRead::Cancelled;
    const uint32_t n = std::min(sectorSize, size - at);
    if (read(h, buffer + at, n, offset + at) > 0) {
      any = true;
    } else {
      std::memset(buffer + at, 0, n);
      // A bad sector in the margin is zeroed but not listed, and it ends the current run.
      if (at < counted) {
        if (badCount == 0) badFirst = offset + at;
        ++badCount;
        // Skips endStretch so that the run can grow: two bad sectors in a row become one entry
        // with a count of 2.
        continue;
      }
    }
    endStretch();
  }
  // Lists a run that reaches the end of the buffer.
  endStretch();
  return any || got > 0 ? PieceRead::Read : PieceRead::Unreadable;
}

void LogBadStretches(MessageSink* log, const std::string& deviceName, const std::vector<BadStretch>& bad) {
  for (const BadStretch& stretch : bad) {
    LogReadFailure(log, "error", deviceName, LogError, stretch.first);
    if (stretch.sectors > 1) {
      char text[96];
      std::snprintf(text, sizeof text, "%" PRIu64 " unreadable sectors from %" PRId64, stretch.sectors,
                    static_cast<int64_t>(stretch.first));
      Log(log, "error", text, LogError);
    }
  }
}

ReadAhead::ReadAhead(DeviceHandle& h, DeviceReadFn read, const Settings& settings)
    : h_(h), readFn_(std::move(read)), settings_(settings) {
  if (settings_.sectorSize == 0) settings_.sectorSize = 512;
  // Two at least: the piece worked on and the one read meanwhile.
  slots_.resize(std::max<uint32_t>(2, settings_.buffers));
  try {
    // Started after slots_ has its final size, because Run picks its slot by that size. Run does
    // not look at threaded_, which is set only afterwards.
    thread_ = std::thread([this] { Run(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    // No thread to be had: every piece is read when it is taken.
  }
}

ReadAhead::~ReadAhead() {
  if (!threaded_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool ReadAhead::HasRoom() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Pieces already read but not taken still occupy their slots, and so does the held one: with
  // four slots, three pending pieces and one held leave no room. The reader thread changes none of
  // these values, so the answer holds until the caller's next Request, Next or Drop.
  return requested_ - taken_ + (holding_ ? 1 : 0) < slots_.size();
}

size_t ReadAhead::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(requested_ - taken_);
}

bool ReadAhead::Request(const PieceRequest& request) {
  if (request.length == 0) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (requested_ - taken_ + (holding_ ? 1 : 0) >= slots_.size()) return false;
    SlotOf(requested_).piece.request = request;
    ++requested_;
  }
  changed_.notify_all();
  return true;
}

Piece* ReadAhead::Next() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The piece handed out before is given back here, even when null is returned; its data must not
  // be used after this call.
  holding_ = false;
  if (taken_ == requested_) return nullptr;
  Slot& slot = SlotOf(taken_);
  if (!threaded_) {
    lock.unlock();
    ReadInto(slot);
    lock.lock();
    read_ = taken_ + 1;
  } else {
    // Raising wanted_ lets the reader past a pause or a Stop for exactly this piece: with taken_ =
    // 5 it becomes 6, so piece 5 is read and piece 6 is not.
    wanted_ = std::max(wanted_, taken_ + 1);
    changed_.notify_all();
    changed_.wait(lock, [&] { return read_ > taken_; });
  }
  ++taken_;
  holding_ = true;
  return &slot.piece;
}

void ReadAhead::Drop() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The reader fills its slot without mutex_, so the counters may be set back only when no read is
  // running; otherwise its ++read_ would count a forgotten piece.
  changed_.wait(lock, [&] { return !reading_; });
  holding_ = false;
  requested_ = read_ = wanted_ = taken_;
  paused_ = false;
}

bool ReadAhead::MayRead() const {
  if (read_ >= requested_) return false;
  if (read_ < wanted_) return true;  // the caller waits for it
  // Reading ahead: not after a Stop (the caller would only drop it) and not
  // past a failed read until the caller says where to go on.
  return !paused_ && !IsCancelRequested();
}

void ReadAhead::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || MayRead(); });
    if (stop_) return;
    Slot& slot = SlotOf(read_);
    reading_ = true;
    // Unlocked for the length of the read. The slot stays the reader's meanwhile: its piece counts
    // as pending, so Request cannot reuse it, and Drop waits for reading_.
    lock.unlock();
    ReadInto(slot);
    lock.lock();
    reading_ = false;
    ++read_;
    const Piece& piece = slot.piece;
    // Only Drop clears the pause; Next merely gets the one piece it waits for.
    if (settings_.mode == Mode::Whole && settings_.pauseAfterShortRead && piece.got < piece.request.length)
      paused_ = true;
    changed_.notify_all();
  }
}

void ReadAhead::ReadInto(Slot& slot) {
  Piece& piece = slot.piece;
  const uint32_t length = piece.request.length;
  const size_t size = std::max<size_t>(settings_.capacity, length);
  // Buffers only grow, and growing may move them, so piece.data is set anew for each read.
  if (slot.buffer.size() < size) slot.buffer.resize(size);
  piece.data = slot.buffer.data();
  piece.bad.clear();
  piece.got = 0;
  piece.outcome = PieceRead::Read;
  std::lock_guard<std::mutex> device(deviceMutex_);
  if (settings_.mode == Mode::Sectors) {
    std::memset(piece.data + length, 0, slot.buffer.size() - length);
    const uint64_t deviceSize = h_.device != nullptr ? h_.device->sizeBytes : 0;
    piece.outcome = ReadSectorwise(readFn_, h_, piece.data, length, piece.request.offset, piece.request.counted,
                                   settings_.sectorSize, deviceSize, &piece.bad);
  } else {
    // The limit to `length` keeps the size of the memset below from wrapping around.
    piece.got = std::min(length, readFn_(h_, piece.data, length, piece.request.offset));
    std::memset(piece.data + piece.got, 0, slot.buffer.size() - piece.got);
  }
}

Piece* PieceStream::Take(uint64_t index) {
  if (index >= count_) return nullptr;
  // With four buffers, Take(0) asks for pieces 0 to 3, Take(1) for none because piece 0 is still
  // held, and Take(2) for piece 4. After a Stop nothing is asked for ahead, so asked_ can equal
  // `index` here; the Drop then finds nothing pending.
  if (index != next_ || asked_ <= index) {
    // Not the piece asked for next: start over from it.
    ahead_.Drop();
    asked_ = index;
  }
  // Asked for even after a Stop: the caller wants this one.
  if (asked_ == index) ahead_.Request(plan_(asked_++));
  while (asked_ < count_ && !IsCancelRequested() && ahead_.HasRoom()) ahead_.Request(plan_(asked_++));
  next_ = index + 1;
  return ahead_.Next();
}

}  // namespace tessaly

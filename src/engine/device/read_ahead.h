// Reading the next pieces of a device while the current one is worked on:
// one reader thread and a few reused buffers. The caller asks for pieces in
// the order it wants them and takes them back in that order, so the device
// is read front to back as before; only the waiting overlaps. Reads the
// caller has not asked for yet are never made, and after a Stop only the
// pieces the caller still takes are read, so cancelling costs no extra
// reads of a slow disk.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/task/task_state.h"
#include "engine/util/uninitialized_bytes.h"

namespace tessaly {

using DeviceReadFn = std::function<uint32_t(DeviceHandle&, void*, uint32_t, uint64_t)>;

// A run of unreadable sectors: its first absolute offset and how many.
struct BadStretch {
  uint64_t first = 0;
  uint64_t sectors = 0;
};

enum class PieceRead : uint8_t { Read, Unreadable, Cancelled };

// Fills `size` bytes of `buffer` from `offset`. A read that fails (or stops
// short before the device's end, `deviceSize`; 0 = unknown) is done again
// sector by sector, so a bad sector costs only its own bytes; those left
// unreadable are zero, and the runs of them in the first `counted` bytes go
// to *bad (the rest of the buffer is a margin that belongs to the next
// piece). Unreadable when nothing at all could be read; Cancelled when a
// Stop ended the retries (the runs found before it are in *bad).
PieceRead ReadSectorwise(const DeviceReadFn& read, DeviceHandle& h, uint8_t* buffer, uint32_t size, uint64_t offset,
                         uint64_t counted, uint32_t sectorSize, uint64_t deviceSize, std::vector<BadStretch>* bad);

// Logs each run: the read-failure line with its first offset and, for more
// than one sector, a line saying how many there are.
void LogBadStretches(MessageSink* log, const std::string& deviceName, const std::vector<BadStretch>& bad);

struct PieceRequest {
  uint64_t offset = 0;
  uint32_t length = 0;   // bytes to read (> 0)
  uint64_t counted = 0;  // the piece's own bytes (sector reads only): bad sectors past them are not listed
};

// A piece as the reader left it. `data` holds max(length, capacity) bytes;
// what lies past the bytes read is zero.
struct Piece {
  PieceRequest request;
  uint8_t* data = nullptr;
  uint32_t got = 0;                  // whole reads: what the one read delivered
  PieceRead outcome = PieceRead::Read;  // sector reads
  std::vector<BadStretch> bad;       // sector reads: the unreadable runs, for the caller to log
};

class ReadAhead {
 public:
  enum class Mode : uint8_t {
    Sectors,  // ReadSectorwise: a failed read is done again sector by sector
    Whole,    // one read per piece; what it delivered is in `got`
  };
  struct Settings {
    uint32_t capacity = 0;  // bytes of every buffer at least (the rest past a read is zero)
    uint32_t buffers = 4;   // pieces read ahead, the one being worked on included
    Mode mode = Mode::Sectors;
    uint32_t sectorSize = 512;
    // Whole reads: after a read that delivered less than asked, read nothing
    // more until the caller has decided where to go on (Drop or Next).
    bool pauseAfterShortRead = false;
  };

  ReadAhead(DeviceHandle& h, DeviceReadFn read, const Settings& settings);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Waits for the read in progress; nothing else is read.
  ~ReadAhead();

  // Asks for a piece after those asked for before; false when every buffer
  // is taken (take a piece first).
  bool Request(const PieceRequest& request);
  // True when a piece may be asked for now.
  bool HasRoom() const;
  // Pieces asked for and not yet taken.
  size_t Pending() const;
  // The oldest piece asked for, once it is read; null when none is pending.
  // The piece taken before goes back to the reader, so at most one is held.
  Piece* Next();
  // Forgets every piece asked for and not taken (and the one held); waits
  // for a read in progress.
  void Drop();
  // Locks the device against the reader's reads, for a read of the same
  // handle beside the read-ahead.
  std::unique_lock<std::mutex> LockDevice() { return std::unique_lock<std::mutex>(deviceMutex_); }

 private:
  struct Slot {
    UninitializedBytes buffer;
    Piece piece;
  };
  Slot& SlotOf(uint64_t sequence) { return slots_[sequence % slots_.size()]; }
  void ReadInto(Slot& slot);
  void Run();
  bool MayRead() const;  // with mutex_ held

  DeviceHandle& h_;
  DeviceReadFn readFn_;
  Settings settings_;
  std::vector<Slot> slots_;

  std::mutex deviceMutex_;  // held around every read of the handle
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Sequence numbers of pieces: [taken_, read_) are read, [read_, requested_)
  // wait; the piece taken_ - 1 is the caller's while `holding_`.
  uint64_t requested_ = 0;
  uint64_t read_ = 0;
  uint64_t taken_ = 0;
  uint64_t wanted_ = 0;  // pieces below this number the caller waits for or has taken
  uint64_t generation_ = 0;
  bool holding_ = false;
  bool reading_ = false;
  bool paused_ = false;
  bool stop_ = false;
  bool threaded_ = false;
  std::thread thread_;
};

// The pieces 0 .. count-1 of a plan, taken in order: taking one asks for
// those after it as far as the buffers go (not after a Stop).
class PieceStream {
 public:
  PieceStream(ReadAhead& ahead, uint64_t count, std::function<PieceRequest(uint64_t)> plan)
      : ahead_(ahead), count_(count), plan_(std::move(plan)) {}
  // Piece `index` (the one after the piece taken before); null past the end.
  Piece* Take(uint64_t index);

 private:
  ReadAhead& ahead_;
  uint64_t count_;
  std::function<PieceRequest(uint64_t)> plan_;
  uint64_t asked_ = 0;  // pieces below this one have been asked for
  uint64_t next_ = 0;   // the piece the read-ahead hands out next
};

}  // namespace tessaly

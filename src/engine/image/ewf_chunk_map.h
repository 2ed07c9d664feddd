// Where each chunk of an EWF (E01) segment set is stored, read from the
// sets' own chunk tables, so that a large read takes its chunks straight
// from the segment files in one read per run of them. libewf reads and
// copies every chunk with a seek and a read of its own, through a cache it
// allocates, which costs more than decoding it. libewf still opens and
// checks every set and stays the reader of record: a set laid out otherwise
// than mapped here, and any chunk that cannot be placed, is read by it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform_file.h"

namespace tessaly::image {

struct EwfStoredChunk {
  uint32_t segment = 0;      // index into the segment files, from 0
  uint64_t fileOffset = 0;   // where its stored bytes start in that file
  uint32_t storedBytes = 0;  // a zlib stream, or the data and its Adler-32
  bool compressed = false;
};

class EwfChunkMap {
 public:
  // Walks the sections of every segment file (in the order libewf found
  // them) and notes their chunk tables. Null for a set that is not laid out
  // as EWF version 1 with its chunks in "sectors" sections and one table
  // after each, or whose tables do not add up to the media's chunks.
  static std::unique_ptr<EwfChunkMap> Load(const std::vector<std::string>& segmentPaths, uint64_t chunkBytes,
                                           uint64_t mediaSize);
  EwfChunkMap(const EwfChunkMap&) = delete;
  EwfChunkMap& operator=(const EwfChunkMap&) = delete;

  // Where chunk `index` is stored; false when its table cannot be read or
  // does not hold together (checksum, offsets outside its section, a stored
  // size larger than a chunk can take). Safe from several threads.
  bool Find(uint64_t index, EwfStoredChunk* chunk);

  // Reads `length` bytes at `offset` of segment file `segment`; false when
  // it cannot be opened or read that far. Safe from several threads.
  bool ReadSegment(uint32_t segment, uint8_t* bytes, uint64_t length, uint64_t offset);

 private:
  EwfChunkMap() = default;
  struct Table {
    uint32_t segment = 0;
    uint64_t entriesAt = 0;  // file offset of its entries
    uint32_t count = 0;
    uint64_t base = 0;       // entry offsets count from here
    uint64_t dataStart = 0;  // the "sectors" section's data before it
    uint64_t dataEnd = 0;
    uint64_t firstChunk = 0;
  };
  // The checked stored offsets of table `t` (count + 1 of them, the last the
  // end of its data; the top bit marks a compressed chunk), read on first
  // use; null when it does not hold together. Called with `mutex_` held.
  const std::vector<uint64_t>* Offsets(size_t t);
  bool WalkSegment(uint32_t segment, const platform::FileHandle& file);

  uint64_t chunkBytes_ = 0;
  std::vector<std::string> paths_;
  std::vector<platform::FileHandle> kept_;  // files kept open (small sets), closed elsewhere
  std::vector<Table> tables_;

  std::mutex mutex_;  // guards what follows
  // Offsets of the tables read so far; dropped together when they grow past
  // a bound, so a terabyte set costs a few tables, not its whole map.
  std::unordered_map<size_t, std::unique_ptr<std::vector<uint64_t>>> offsets_;
  uint64_t offsetsHeld_ = 0;
  std::vector<bool> broken_;  // tables that did not hold together
};

}  // namespace tessaly::image

// EWF media read chunk by chunk straight from the segment files: the chunks
// a read needs are read in one file read per run of them (see EwfChunkMap),
// and libdeflate inflates and checks each, several times faster than the
// zlib libewf decodes with.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/image/ewf_chunk_map.h"
#include "platform/platform_containers.h"

struct libdeflate_decompressor;

namespace tessaly::image {

// libewf's own read of `length` bytes at `offset`: it decodes and checks the
// chunks itself, zero-fills the ones it cannot read and records them as
// damaged. Returns the bytes read or -1 with its reason.
using EwfLibraryRead = platform::LibraryRead;

// The decoding state of one reader thread.
class EwfChunkDecoder {
 public:
  EwfChunkDecoder(EwfChunkMap& map, uint64_t chunkBytes, uint64_t mediaSize);
  ~EwfChunkDecoder();
  EwfChunkDecoder(const EwfChunkDecoder&) = delete;
  EwfChunkDecoder& operator=(const EwfChunkDecoder&) = delete;

  // Reads `length` bytes at `offset` of the media. A chunk that cannot be
  // placed or read, does not inflate to its size or fails its checksum is
  // read through `libraryRead` instead, so that libewf gives the reason and
  // records the damage. Returns the bytes read or -1.
  int64_t Read(uint8_t* out, uint64_t length, uint64_t offset, const EwfLibraryRead& libraryRead, std::string* why);

 private:
  // Reads the stored bytes of chunks [first, first + count) that lie one
  // after another in one file into stored_; returns how many of them it
  // read (0 when the first cannot be placed or read).
  uint64_t ReadStoredRun(uint64_t first, uint64_t count);
  // Decodes run chunk `i` (its media bytes `chunkLength`) into `out`.
  bool Decode(size_t i, uint64_t chunkLength, uint8_t* out);

  EwfChunkMap& map_;
  const uint64_t chunkBytes_;
  const uint64_t mediaSize_;
  libdeflate_decompressor* inflater_ = nullptr;
  std::vector<uint8_t> stored_;                 // the run's stored bytes
  std::vector<EwfStoredChunk> run_;             // its chunks
  std::vector<uint8_t> partial_;                // a chunk of which the read wants only a part
};

}  // namespace tessaly::image

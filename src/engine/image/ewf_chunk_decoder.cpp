/*
 * Serves a media range by loading runs of adjacent stored chunks, decoding each one, and handing
 * over to libewf only the pieces that fail. Read drives the loop: ReadStoredRun fills `run_` and
 * `stored_`, then Decode works on them by index, so its results hold only until the next run is
 * loaded. The buffers are kept between calls and only grow, which is why one object must not serve
 * two threads at once.
 */
#include "engine/image/ewf_chunk_decoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "engine/util/bytes.h"

namespace tessaly::image {

namespace {
// The stored bytes read at once: a 2 MiB read of well-compressed chunks
// takes well under this, and one chunk always fits.
constexpr uint64_t kMaxRunBytes = uint64_t{4} << 20;

}  // namespace

EwfChunkDecoder::EwfChunkDecoder(EwfChunkMap& map, uint64_t chunkBytes, uint64_t mediaSize)
    : map_(map), chunkBytes_(chunkBytes), mediaSize_(mediaSize), inflater_(libdeflate_alloc_decompressor()) {}

EwfChunkDecoder::~EwfChunkDecoder() {
  if (inflater_ != nullptr) libdeflate_free_decompressor(inflater_);
}

int64_t EwfChunkDecoder::Read(uint8_t* out, uint64_t length, uint64_t offset, const EwfLibraryRead& libraryRead,
                              std::string* why) {
  const uint64_t end = std::min(offset + length, mediaSize_);
  if (inflater_ == nullptr) return libraryRead(out, end - offset, offset, why);
  uint64_t at = offset;
  // Reads [at, to) through libewf; false when the read must end here.
  int64_t result = 0;
  // A short library read still advances `at`, but ends the whole read with the bytes gained so
  // far. An error makes Read return -1 even when earlier chunks were decoded.
  auto throughLibrary = [&](uint64_t to) {
    const int64_t got = libraryRead(out + (at - offset), to - at, at, why);
    if (got < 0) {
      result = -1;  // as libewf's read of the whole range would
      return false;
    }
    at += static_cast<uint64_t>(got);
    return at == to;
  };
  while (at < end) {
    const uint64_t first = at / chunkBytes_;
    // With 32768-byte chunks, offset 40000 and length 60000, `end` is 100000, `first` is 1 and the
    // last chunk is 99999 / 32768 = 3, so the count is 3.
    const uint64_t count = (end - 1) / chunkBytes_ - first + 1;
    const uint64_t placed = ReadStoredRun(first, count);
    if (placed == 0) {
      // Only the first chunk goes to libewf; the loop then tries the direct path again from the
      // next one.
      if (!throughLibrary(std::min(end, (first + 1) * chunkBytes_))) break;
      continue;
    }
    for (uint64_t i = 0; i < placed; ++i) {
      const uint64_t chunkStart = (first + i) * chunkBytes_;
      const uint64_t chunkLength = std::min(chunkBytes_, mediaSize_ - chunkStart);
      const uint64_t pieceEnd = std::min(end, chunkStart + chunkLength);
      // A chunk wanted in full is decoded straight into the caller's buffer. In the example above,
      // chunk 1 is decoded into `partial_` and 25536 bytes are copied from position 7232.
      const bool whole = at == chunkStart && pieceEnd - at == chunkLength;
      if (!whole && partial_.size() < chunkLength) partial_.resize(chunkBytes_);
      uint8_t* to = out + (at - offset);
      if (Decode(i, chunkLength, whole ? to : partial_.data())) {
        if (!whole) std::memcpy(to, partial_.data() + (at - chunkStart), pieceEnd - at);
        at = pieceEnd;
      } else if (!throughLibrary(pieceEnd)) {
        return result < 0 ? -1 : static_cast<int64_t>(at - offset);
      }
    }
  }
  return result < 0 ? -1 : static_cast<int64_t>(at - offset);
}

uint64_t EwfChunkDecoder::ReadStoredRun(uint64_t first, uint64_t count) {
  run_.clear();
  uint64_t bytes = 0;
  for (uint64_t i = 0; i < count; ++i) {
    EwfStoredChunk chunk;
    if (!map_.Find(first + i, &chunk)) break;
    // The size cap is tested only from the second chunk on, so a run always holds at least one
    // chunk that could be placed.
    if (!run_.empty()) {
      const EwfStoredChunk& last = run_.back();
      const bool follows = chunk.segment == last.segment && chunk.fileOffset == last.fileOffset + last.storedBytes;
      if (!follows || bytes + chunk.storedBytes > kMaxRunBytes) break;
    }
    run_.push_back(chunk);
    bytes += chunk.storedBytes;
  }
  if (run_.empty()) return 0;
  if (stored_.size() < bytes) stored_.resize(bytes);
  if (!map_.ReadSegment(run_[0].segment, stored_.data(), bytes, run_[0].fileOffset)) run_.clear();
  return run_.size();
}

bool EwfChunkDecoder::Decode(size_t i, uint64_t chunkLength, uint8_t* out) {
  const EwfStoredChunk& chunk = run_[i];
  // Chunks of a run are adjacent in one segment, so the distance from the first one's file offset
  // is also the position in `stored_`.
  const uint8_t* stored = stored_.data() + (chunk.fileOffset - run_[0].fileOffset);
  if (chunk.compressed) {
    size_t produced = 0;
    // libdeflate can succeed with less output than the buffer holds, so the produced size is
    // compared as well.
    return libdeflate_zlib_decompress(inflater_, stored, chunk.storedBytes, out, chunkLength, &produced) ==
               LIBDEFLATE_SUCCESS &&
           produced == chunkLength;
  }
  // Stored as it is, its Adler-32 behind it.
  if (chunk.storedBytes != chunkLength + 4) return false;
  if (libdeflate_adler32(1, stored, chunkLength) != ByteView(stored + chunkLength, 4).U32(0)) return false;
  std::memcpy(out, stored, chunkLength);
  return true;
}

}  // namespace tessaly::image

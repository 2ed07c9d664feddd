#include "engine/fs/ntfs_lznt1.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tessaly {

namespace {

constexpr uint16_t kChunkCompressed = 0x8000;
constexpr uint16_t kChunkSizeMask = 0x0FFF;

// Expands one compressed chunk of `size` bytes into `dest`, at most `limit`
// (<= 4096) bytes. Returns the number of bytes written, or SIZE_MAX when the
// chunk is damaged.
size_t ExpandChunk(const uint8_t* src, size_t size, uint8_t* dest, size_t limit) {
  const uint8_t* const end = src + size;
  size_t pos = 0;
  while (src < end) {
    // Eight token flags, with a sentinel bit above them: the tag is done
    // when only the sentinel is left.
    unsigned flags = *src++ | 0x100u;
    while (flags != 1 && src < end) {
      if ((flags & 1) == 0) {
        // A row of literals, up to the next reference or the tag's end.
        const size_t n = std::min<size_t>(static_cast<size_t>(std::countr_zero(flags)), static_cast<size_t>(end - src));
        if (n > limit - pos) return SIZE_MAX;
        if (end - src >= 8 && limit - pos >= 8)
          std::memcpy(dest + pos, src, 8);  // the bytes past n are overwritten next
        else
          std::memcpy(dest + pos, src, n);
        src += n;
        pos += n;
        flags >>= n;
        continue;
      }
      flags >>= 1;
      if (end - src < 2) return SIZE_MAX;
      const uint16_t token = static_cast<uint16_t>(src[0] | (src[1] << 8));
      src += 2;
      if (pos == 0) return SIZE_MAX;
      // The split between offset and length bits moves as the chunk grows:
      // the offset field is just wide enough to reach the chunk's start.
      const unsigned wide = static_cast<unsigned>(std::bit_width(pos - 1));
      const unsigned shift = wide > 4 ? wide - 4 : 0;
      const size_t distance = (token >> (12 - shift)) + 1;
      const size_t length = (token & (0x0FFFu >> shift)) + 3;
      if (distance > pos || length > limit - pos) return SIZE_MAX;
      uint8_t* to = dest + pos;
      const uint8_t* from = to - distance;
      const bool slack = limit - pos - length >= 8;
      if (distance >= 8 && slack) {
        // Eight bytes at a time, each block read before it is overwritten;
        // the few bytes written past the match lie inside the chunk and are
        // overwritten by what follows (or zeroed after the chunk's end).
        for (size_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
      } else if (distance == 1 && slack) {
        // A run of one byte, eight at a time (same slack as above).
        const uint64_t run = *from * 0x0101010101010101ull;
        for (size_t i = 0; i < length; i += 8) std::memcpy(to + i, &run, 8);
      } else if (distance >= length) {
        std::memcpy(to, from, length);
      } else {
        // Overlapping: the copy repeats the last `distance` bytes.
        for (size_t i = 0; i < length; ++i) to[i] = from[i];
      }
      pos += length;
    }
  }
  return pos;
}

}  // namespace

bool Lznt1Decompress(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  size_t read = 0;
  size_t written = 0;
  while (written < outSize && inSize - read >= 2) {
    const uint16_t header = static_cast<uint16_t>(in[read] | (in[read + 1] << 8));
    if (header == 0) break;  // end of the stream
    const size_t size = (header & kChunkSizeMask) + 1u;
    read += 2;
    if (size > inSize - read) return false;
    const size_t limit = std::min(kLznt1ChunkBytes, outSize - written);
    size_t produced;
    if ((header & kChunkCompressed) != 0) {
      produced = ExpandChunk(in + read, size, out + written, limit);
      if (produced == SIZE_MAX) return false;
    } else {
      // A chunk stored as it is.
      produced = std::min(size, limit);
      std::memcpy(out + written, in + read, produced);
    }
    std::memset(out + written + produced, 0, limit - produced);
    written += limit;
    read += size;
  }
  std::memset(out + written, 0, outSize - written);
  return true;
}

}  // namespace tessaly

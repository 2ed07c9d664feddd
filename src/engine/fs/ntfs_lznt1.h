// LZNT1, the compression of NTFS compressed files: a compression unit is
// stored as a stream of chunks, each of which expands to at most 4096 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaly {

constexpr size_t kLznt1ChunkBytes = 4096;

// Expands the stored stream `in` of one compression unit into `out`, which
// receives exactly `outSize` bytes: chunk k fills out[k * 4096, ...), a chunk
// that expands to fewer than 4096 bytes is followed by zeros up to the next
// chunk, and everything after the stream's end (a zero chunk header, or the
// end of `in`) is zeros. Returns false when the stream is damaged (a chunk
// longer than the bytes left, a reference before the chunk's start or past
// its end); `out` then holds unspecified bytes. Never reads or writes
// outside the two buffers.
bool Lznt1Decompress(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

}  // namespace tessaly

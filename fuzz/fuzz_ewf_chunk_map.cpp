// The EWF chunk map and decoder alone, without libewf: the sections of one
// segment file walked, its chunk tables read and checked, and the chunks of
// three reads placed, read and decoded. Byte 0 (bits 0-2) chooses the chunk
// size (512 bytes << n), bytes 1-2 the media's chunks (little-endian, plus
// one), byte 3 how many bytes short of whole chunks the media ends; the rest
// is the segment file "disk.E01".
//
// The harness writes the checksums the format keeps (each section
// descriptor's, each table header's and entries', each stored chunk's), so
// the fuzzer reaches what lies behind them instead of stopping at the first
// Adler-32. fuzz_ewf_image runs the same files through libewf, which opens
// them first and is far slower.
#include <libdeflate.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_image.h"
#include "engine/image/ewf_chunk_decoder.h"
#include "engine/image/ewf_chunk_map.h"

using namespace tessaly;
using image::EwfChunkDecoder;
using image::EwfChunkMap;
using image::EwfStoredChunk;

namespace {

constexpr size_t kFileHeaderBytes = 13, kSectionBytes = 76, kTableHeaderBytes = 24;

uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}
uint64_t Le64At(const std::vector<uint8_t>& b, size_t at) { return Le32At(b, at) | uint64_t{Le32At(b, at + 4)} << 32; }
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Adler32(const uint8_t* p, size_t n) { return libdeflate_adler32(1, p, n); }

// Writes the checksum of every section descriptor, table header and table
// the walk from the file header reaches, as an acquisition tool would.
void WriteSectionChecksums(std::vector<uint8_t>& file) {
  size_t at = kFileHeaderBytes;
  for (int sections = 0; sections < 1024 && at <= file.size() && file.size() - at >= kSectionBytes; ++sections) {
    PutLe32(file, at + 72, Adler32(file.data() + at, 72));
    const bool table = std::strncmp(reinterpret_cast<const char*>(file.data() + at), "table", 16) == 0;
    const size_t header = at + kSectionBytes;
    if (table && file.size() - header >= kTableHeaderBytes) {
      PutLe32(file, header + 20, Adler32(file.data() + header, 20));
      const uint64_t count = Le32At(file, header);
      const size_t entries = header + kTableHeaderBytes;
      if ((count + 1) * 4 <= file.size() - entries)
        PutLe32(file, entries + count * 4, Adler32(file.data() + entries, count * 4));
    }
    const uint64_t next = Le64At(file, at + 16);
    if (next < at + kSectionBytes || next > file.size()) break;
    at = static_cast<size_t>(next);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 + kFileHeaderBytes) return 0;
  const uint64_t chunkBytes = uint64_t{512} << (data[0] & 7);
  const uint64_t chunks = (data[1] | uint64_t{data[2]} << 8) + 1;
  const uint64_t mediaSize = chunks * chunkBytes - (data[3] < chunkBytes ? data[3] : 0);
  std::vector<uint8_t> file(data + 4, data + size);
  WriteSectionChecksums(file);

  fuzz::MemImage& image = fuzz::Image();
  image.Reset(file.size());
  image.Write(0, file.data(), file.size(), file.size());
  const std::string path = image.Device(file.size()).path;
  std::unique_ptr<EwfChunkMap> map = EwfChunkMap::Load({path}, chunkBytes, mediaSize);
  if (map == nullptr) return 0;

  // A stored chunk keeps its Adler-32 behind its bytes; write those of the
  // first chunks the map places so that the decoder takes them.
  for (uint64_t i = 0; i < chunks && i < 64; ++i) {
    EwfStoredChunk chunk;
    if (!map->Find(i, &chunk) || chunk.compressed || chunk.storedBytes < 4) continue;
    if (chunk.fileOffset > file.size() || file.size() - chunk.fileOffset < chunk.storedBytes) continue;
    const size_t sum = static_cast<size_t>(chunk.fileOffset + chunk.storedBytes - 4);
    PutLe32(file, sum, Adler32(file.data() + chunk.fileOffset, chunk.storedBytes - 4));
    image.Write(sum, file.data() + sum, 4, file.size());
  }

  EwfChunkDecoder decoder(*map, chunkBytes, mediaSize);
  // What libewf would do for a chunk the map cannot give: fail the read.
  auto library = [](uint8_t*, uint64_t, uint64_t, std::string* why) -> int64_t {
    *why = "damaged chunk";
    return -1;
  };
  // Pieces of 256 KiB: runs of several chunks, and parts of chunks at
  // both ends of a read, without inflating megabytes per input.
  static std::vector<uint8_t> buffer(256u << 10);
  const uint64_t piece = std::min<uint64_t>(buffer.size(), mediaSize);
  const uint64_t offsets[] = {0, mediaSize / 2 - std::min(mediaSize / 2, uint64_t{777}), mediaSize - piece / 2};
  for (const uint64_t at : offsets) {
    std::string why;
    const uint64_t length = std::min(piece, mediaSize - at);
    const int64_t got = decoder.Read(buffer.data(), length, at, library, &why);
    if (got > static_cast<int64_t>(length)) __builtin_trap();
  }
  return 0;
}

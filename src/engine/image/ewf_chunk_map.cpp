#include "engine/image/ewf_chunk_map.h"

#include <libdeflate.h>

#include <cstring>

#include "engine/image/read_exactly.h"
#include "engine/util/bytes.h"

namespace tessaly::image {

namespace {

constexpr uint8_t kSignature[8] = {'E', 'V', 'F', 0x09, 0x0d, 0x0a, 0xff, 0x00};
constexpr uint64_t kFileHeaderBytes = 13;
constexpr uint64_t kSectionBytes = 76;      // a section's descriptor
constexpr uint64_t kTableHeaderBytes = 24;  // a table section's header, before its entries
// Sets of at most this many segment files keep them all open; larger ones
// open a file for each run of chunks read from it.
constexpr size_t kKeptSegments = 64;
// Entries a table may hold (32 GiB of media in 32 KiB chunks); more is
// damage, read through libewf.
constexpr uint32_t kMaxTableEntries = 1u << 20;
// Sections a segment file may hold before its walk is taken for a loop.
constexpr uint32_t kMaxSections = 1u << 20;
// Table offsets held at once (8 bytes each: 16 MiB), at least one whole table.
constexpr uint64_t kMaxOffsetsHeld = uint64_t{2} << 20;
// A stored chunk is at most its data, its checksum and what a zlib stream
// may add to data it could not shrink.
constexpr uint64_t kStoredSlack = 4096;
// A table entry's top bit: the chunk is stored compressed. Kept as the top
// bit of its offset (no file offset reaches it).
constexpr uint64_t kCompressedBit = uint64_t{1} << 63;

uint32_t Le32(const uint8_t* p) { return ByteView(p, 4).U32(0); }
uint64_t Le64(const uint8_t* p) { return ByteView(p, 8).U64(0); }
uint32_t Adler32(const uint8_t* p, size_t n) { return libdeflate_adler32(1, p, n); }

}  // namespace

std::unique_ptr<EwfChunkMap> EwfChunkMap::Load(const std::vector<std::string>& segmentPaths, uint64_t chunkBytes,
                                               uint64_t mediaSize) {
  if (segmentPaths.empty() || chunkBytes == 0 || mediaSize == 0) return nullptr;
  std::unique_ptr<EwfChunkMap> map(new EwfChunkMap());
  map->chunkBytes_ = chunkBytes;
  map->paths_ = segmentPaths;
  map->kept_.resize(segmentPaths.size());
  for (uint32_t segment = 0; segment < segmentPaths.size(); ++segment) {
    platform::FileHandle file = platform::OpenReadOnly(segmentPaths[segment]);
    if (!file.IsOpen() || !map->WalkSegment(segment, file)) return nullptr;
    if (segmentPaths.size() <= kKeptSegments) map->kept_[segment] = std::move(file);
  }
  const uint64_t chunks = (mediaSize + chunkBytes - 1) / chunkBytes;
  const uint64_t mapped = map->tables_.empty() ? 0 : map->tables_.back().firstChunk + map->tables_.back().count;
  if (mapped != chunks) return nullptr;
  map->broken_.assign(map->tables_.size(), false);
  return map;
}

bool EwfChunkMap::ReadSegment(uint32_t segment, uint8_t* bytes, uint64_t length, uint64_t offset) {
  if (segment >= paths_.size()) return false;
  if (kept_[segment].IsOpen()) return ReadExactly(kept_[segment], bytes, length, offset);
  const platform::FileHandle file = platform::OpenReadOnly(paths_[segment]);
  return file.IsOpen() && ReadExactly(file, bytes, length, offset);
}

// The file header, then sections one after the other, each naming where the
// next starts: a "sectors" section holds chunks, the "table" after it says
// where each chunk starts (its copy "table2" is not needed), and "done" or
// "next" ends the file.
bool EwfChunkMap::WalkSegment(uint32_t segment, const platform::FileHandle& file) {
  uint64_t fileSize = 0;
  if (!platform::HandleSize(file, &fileSize)) return false;
  uint8_t header[kFileHeaderBytes];
  if (!ReadExactly(file, header, sizeof header, 0) || std::memcmp(header, kSignature, sizeof kSignature) != 0) return false;
  if (header[8] != 1 || (header[9] | header[10] << 8) != static_cast<int>(segment + 1)) return false;

  uint64_t at = kFileHeaderBytes;
  uint64_t dataStart = 0, dataEnd = 0;  // of the last "sectors" section not yet given a table
  for (uint32_t sections = 0; sections < kMaxSections; ++sections) {
    if (at > fileSize || fileSize - at < kSectionBytes) return false;
    uint8_t section[kSectionBytes];
    if (!ReadExactly(file, section, sizeof section, at)) return false;
    if (Adler32(section, 72) != Le32(section + 72)) return false;
    const std::string type(reinterpret_cast<const char*>(section), strnlen(reinterpret_cast<const char*>(section), 16));
    const uint64_t next = Le64(section + 16);
    const uint64_t size = Le64(section + 24);
    if (type == "done" || type == "next") return dataEnd == 0;  // no chunks left without a table
    if (type == "sectors") {
      if (dataEnd != 0 || size < kSectionBytes || size > fileSize - at) return false;
      dataStart = at + kSectionBytes;
      dataEnd = at + size;
    } else if (type == "table") {
      if (dataEnd == 0) return false;  // chunks kept elsewhere than a "sectors" section
      uint8_t table[kTableHeaderBytes];
      if (fileSize - at < kSectionBytes + kTableHeaderBytes) return false;
      if (!ReadExactly(file, table, sizeof table, at + kSectionBytes)) return false;
      if (Adler32(table, 20) != Le32(table + 20)) return false;
      const uint32_t count = Le32(table);
      // Its entries and their checksum must lie inside the file.
      const uint64_t entriesAt = at + kSectionBytes + kTableHeaderBytes;
      if (count == 0 || count > kMaxTableEntries || (uint64_t{count} + 1) * 4 > fileSize - entriesAt) return false;
      Table t;
      t.segment = segment;
      t.entriesAt = entriesAt;
      t.count = count;
      t.base = Le64(table + 8);
      t.dataStart = dataStart;
      t.dataEnd = dataEnd;
      t.firstChunk = tables_.empty() ? 0 : tables_.back().firstChunk + tables_.back().count;
      tables_.push_back(t);
      dataStart = dataEnd = 0;
    }
    if (next < at + kSectionBytes) return false;  // sections follow one another, never overlap
    at = next;
  }
  return false;
}

const std::vector<uint64_t>* EwfChunkMap::Offsets(size_t t) {
  if (broken_[t]) return nullptr;
  auto found = offsets_.find(t);
  if (found != offsets_.end()) return found->second.get();
  const Table& table = tables_[t];
  std::vector<uint8_t> bytes((uint64_t{table.count} + 1) * 4);
  const bool read = ReadSegment(table.segment, bytes.data(), bytes.size(), table.entriesAt);
  auto offsets = std::make_unique<std::vector<uint64_t>>();
  bool holds = read && Adler32(bytes.data(), table.count * uint64_t{4}) == Le32(bytes.data() + table.count * uint64_t{4});
  if (holds) {
    offsets->reserve(table.count + 1);
    uint64_t last = 0;
    // Each chunk starts inside the section's data, after the one before.
    for (uint32_t i = 0; i < table.count && holds; ++i) {
      const uint32_t entry = Le32(bytes.data() + 4 * uint64_t{i});
      const uint64_t offset = table.base + (entry & 0x7fffffffu);
      holds = offset >= table.dataStart && offset < table.dataEnd && (i == 0 || offset > last);
      offsets->push_back(offset | (entry & 0x80000000u ? kCompressedBit : 0));
      last = offset;
    }
    offsets->push_back(table.dataEnd);
  }
  if (!holds) {
    broken_[t] = true;
    return nullptr;
  }
  if (offsetsHeld_ + offsets->size() > kMaxOffsetsHeld) {
    offsets_.clear();
    offsetsHeld_ = 0;
  }
  offsetsHeld_ += offsets->size();
  return offsets_.emplace(t, std::move(offsets)).first->second.get();
}

bool EwfChunkMap::Find(uint64_t index, EwfStoredChunk* chunk) {
  // The table holding the chunk: the last one starting at or before it.
  size_t low = 0, high = tables_.size();
  while (high - low > 1) {
    const size_t middle = (low + high) / 2;
    (tables_[middle].firstChunk <= index ? low : high) = middle;
  }
  if (tables_.empty() || index < tables_[low].firstChunk || index - tables_[low].firstChunk >= tables_[low].count)
    return false;
  const Table& table = tables_[low];
  const uint64_t entry = index - table.firstChunk;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<uint64_t>* offsets = Offsets(low);
  if (offsets == nullptr) return false;
  const uint64_t start = (*offsets)[entry] & ~kCompressedBit;
  const uint64_t stored = ((*offsets)[entry + 1] & ~kCompressedBit) - start;
  if (stored > chunkBytes_ + kStoredSlack) return false;
  chunk->segment = table.segment;
  chunk->fileOffset = start;
  chunk->storedBytes = static_cast<uint32_t>(stored);
  chunk->compressed = ((*offsets)[entry] & kCompressedBit) != 0;
  return true;
}

}  // namespace tessaly::image

/*
 * Walks a RAR 4 archive's block list and collects the size and CRC-32 that its file headers
 * record, stepping over the packed data. A block's header gives its own length and that of the
 * data behind it, and their sum leads to the next block. Crc32 is the other half: the unpacking
 * runs it over the bytes it writes and compares the result with these records.
 */
#include "updater/core/rar4_checksums.h"

#include <array>
#include <cstring>
#include <fstream>

namespace tessaly::update {
namespace {

constexpr uint8_t kMarker[7] = {'R', 'a', 'r', '!', 0x1a, 0x07, 0x00};
constexpr uint8_t kFileHeader = 0x74;
constexpr uint8_t kEndOfArchive = 0x7b;
constexpr uint16_t kLongBlock = 0x8000;   // ADD_SIZE follows the block's fixed fields
constexpr uint16_t kLargeFile = 0x0100;   // HIGH_PACK_SIZE and HIGH_UNP_SIZE present
constexpr size_t kMaxFiles = 100000;      // as many as a package may hold

// Little-endian: the bytes 34 12 give 0x1234. The result holds 32 bits, so n must not exceed 4.
uint32_t Le(const uint8_t* b, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  const auto* p = static_cast<const uint8_t*>(data);
  // Inverting here and again on return lets a caller start at 0 and pass each result back in for
  // the next block.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

bool ReadRar4FileChecksums(const std::string& path, std::vector<Rar4FileChecksum>* files) {
  files->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const uint64_t fileSize = static_cast<uint64_t>(in.tellg());
  uint8_t marker[sizeof kMarker] = {};
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(marker), sizeof marker) || std::memcmp(marker, kMarker, sizeof marker) != 0)
    return false;
  uint64_t at = sizeof kMarker;
  // Each block: HEAD_CRC(2) HEAD_TYPE(1) HEAD_FLAGS(2) HEAD_SIZE(2), then
  // for a file header PACK_SIZE(4) UNP_SIZE(4) HOST_OS(1) FILE_CRC(4) ...
  while (at + 7 <= fileSize) {
    uint8_t head[40] = {};
    // Fewer than 40 bytes may remain near the end, so the checks below test want as well as
    // headSize before using a later field.
    const uint64_t want = std::min<uint64_t>(sizeof head, fileSize - at);
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(head), static_cast<std::streamsize>(want))) return false;
    const uint8_t type = head[2];
    const uint16_t flags = static_cast<uint16_t>(Le(head + 3, 2));
    const uint32_t headSize = Le(head + 5, 2);
    // A size of 0 with no data would leave the position unchanged and loop forever.
    if (headSize < 7) return false;
    if (type == kEndOfArchive) return true;
    uint64_t dataSize = 0;
    if (type == kFileHeader) {
      if (headSize < 32 || want < 32) return false;
      Rar4FileChecksum file;
      dataSize = Le(head + 7, 4);
      file.unpackedSize = Le(head + 11, 4);
      file.crc32 = Le(head + 16, 4);
      if ((flags & kLargeFile) != 0) {
        if (headSize < 40 || want < 40) return false;
        // A high half of 1 over a low half of 0 makes 4 GiB.
        dataSize |= uint64_t{Le(head + 32, 4)} << 32;
        file.unpackedSize |= uint64_t{Le(head + 36, 4)} << 32;
      }
      if (files->size() >= kMaxFiles) return false;
      files->push_back(file);
    } else if ((flags & kLongBlock) != 0) {
      if (headSize < 11 || want < 11) return false;
      dataSize = Le(head + 7, 4);
    }
    // Testing dataSize alone first keeps the sum from wrapping around. In a 100-byte file at
    // position 60, a header of 20 with data of 30 needs 50 bytes where 40 remain, so the list is
    // refused.
    if (dataSize > fileSize || headSize + dataSize > fileSize - at) return false;
    at += headSize + dataSize;
  }
  // The archive's end block is optional: a list that ends on a block
  // boundary is whole.
  return at == fileSize;
}

}  // namespace tessaly::update

#include <vector>

#include "engine/image/ewf_chunk_decoder.h"
#include "engine/image/ewf_chunk_map.h"
#include "engine/image/mapped_reads.h"

namespace tessaly::image {
namespace {

// Chunk sizes read through the chunk map; a set recording another is read
// through libewf alone.
constexpr uint64_t kMinMappedChunkBytes = 512;
constexpr uint64_t kMaxMappedChunkBytes = uint64_t{16} << 20;

class EwfMappedReads final : public platform::MappedReads {
 public:
  EwfMappedReads(std::unique_ptr<EwfChunkMap> map, const platform::MappedLayout& layout) : map_(std::move(map)) {
    // Every reader's decoder is made before any read, so that no reader
    // grows the list another reads.
    for (size_t i = 0; i < layout.readers; ++i)
      decoders_.push_back(std::make_unique<EwfChunkDecoder>(*map_, layout.chunkBytes, layout.mediaSize));
  }

  int64_t Read(size_t reader, uint8_t* out, uint64_t length, uint64_t offset,
               const platform::LibraryRead& libraryRead, std::string* why) override {
    if (reader >= decoders_.size()) return libraryRead(out, length, offset, why);
    return decoders_[reader]->Read(out, length, offset, libraryRead, why);
  }

 private:
  std::unique_ptr<EwfChunkMap> map_;
  std::vector<std::unique_ptr<EwfChunkDecoder>> decoders_;  // one per reader
};

}  // namespace

std::unique_ptr<platform::MappedReads> MakeEwfMappedReads(const platform::MappedLayout& layout) {
  if (layout.chunkBytes < kMinMappedChunkBytes || layout.chunkBytes > kMaxMappedChunkBytes) return nullptr;
  std::unique_ptr<EwfChunkMap> map = EwfChunkMap::Load(layout.files, layout.chunkBytes, layout.mediaSize);
  if (map == nullptr) return nullptr;
  return std::make_unique<EwfMappedReads>(std::move(map), layout);
}

}  // namespace tessaly::image

#include <cstring>

#include <vector>

#include "engine/image/mapped_reads.h"
#include "engine/image/qcow_cluster_decoder.h"
#include "engine/image/qcow_cluster_map.h"
#include "engine/image/read_exactly.h"

namespace tessaly::image {
namespace {

class QcowMappedReads final : public platform::MappedReads {
 public:
  // Opens `path` and loads its map; false when the map refuses the file.
  bool Load(const std::string& path) {
    file_ = platform::OpenReadOnly(path);
    uint64_t fileSize = 0;
    return file_.IsOpen() && platform::HandleSize(file_, &fileSize) && map_.Load(file_, fileSize);
  }

  // Runs of data clusters are read from the file in one read each, zeros
  // are filled in, compressed clusters decoded, and the rest goes through
  // libqcow.
  int64_t Read(size_t /*reader*/, uint8_t* out, uint64_t n, uint64_t offset,
               const platform::LibraryRead& libraryRead, std::string* why) override {
    uint64_t done = 0;
    while (done < n) {
      const QcowClusterMap::Run run = map_.Find(offset + done, n - done);
      bool read = false;
      if (run.kind == QcowClusterMap::Kind::Zeros) {
        std::memset(out + done, 0, static_cast<size_t>(run.length));
        read = true;
      } else if (run.kind == QcowClusterMap::Kind::Data) {
        read = ReadExactly(file_, out + done, run.length, run.fileOffset);
      } else if (run.kind == QcowClusterMap::Kind::Compressed) {
        read = ReadCompressed(run, offset + done, out + done);
      }
      if (!read) {
        // What the map cannot answer, or a file read that failed: libqcow
        // reads it, or says why it cannot.
        const int64_t got = libraryRead(out + done, run.length, offset + done, why);
        if (got < 0) return -1;
        done += static_cast<uint64_t>(got);
        if (static_cast<uint64_t>(got) < run.length) break;
        continue;
      }
      done += run.length;
    }
    return static_cast<int64_t>(done);
  }

 private:
  // The disk bytes of the compressed cluster `run` at `offset` (within the
  // cluster) into `out`. The last cluster decoded is kept: reads smaller
  // than a cluster ask for it piece by piece.
  bool ReadCompressed(const QcowClusterMap::Run& run, uint64_t offset, uint8_t* out) {
    const uint64_t cluster = map_.ClusterBytes();
    if (decodedAt_ != run.fileOffset || decoded_.empty()) {
      decodedAt_ = UINT64_MAX;
      decoded_.resize(static_cast<size_t>(cluster));
      stored_.resize(static_cast<size_t>(run.storedLength));
      if (!ReadExactly(file_, stored_.data(), run.storedLength, run.fileOffset)) return false;
      const auto type = map_.CompressionType() == 1 ? QcowCompression::Zstd : QcowCompression::Deflate;
      if (!decoder_.Decode(type, stored_.data(), stored_.size(), decoded_.data(), decoded_.size())) return false;
      decodedAt_ = run.fileOffset;
    }
    std::memcpy(out, decoded_.data() + (offset & (cluster - 1)), static_cast<size_t>(run.length));
    return true;
  }

  platform::FileHandle file_;  // before the map, which reads through it
  QcowClusterMap map_;
  QcowClusterDecoder decoder_;
  std::vector<uint8_t> stored_;      // a compressed cluster as stored
  std::vector<uint8_t> decoded_;     // the last one decoded
  uint64_t decodedAt_ = UINT64_MAX;  // where its stored bytes start
};

}  // namespace

std::unique_ptr<platform::MappedReads> MakeQcowMappedReads(const platform::MappedLayout& layout) {
  if (layout.files.size() != 1) return nullptr;
  auto reads = std::make_unique<QcowMappedReads>();
  if (!reads->Load(layout.files[0])) return nullptr;
  return reads;
}

}  // namespace tessaly::image

// Compressed clusters of a QCOW2/3 file: raw deflate (the format's first
// compression type) or zstd (type 1, which newer qemu-img writes with
// `-o compression_type=zstd`). The stored bytes run to the end of the last
// 512-byte sector the cluster's entry counts, so trailing bytes follow the
// compressed stream and are ignored.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaly::image {

enum class QcowCompression : uint8_t { Deflate = 0, Zstd = 1 };

class QcowClusterDecoder {
 public:
  QcowClusterDecoder();
  ~QcowClusterDecoder();
  QcowClusterDecoder(const QcowClusterDecoder&) = delete;
  QcowClusterDecoder& operator=(const QcowClusterDecoder&) = delete;

  // Decompresses `stored` (`storedLength` bytes) into exactly `clusterLength`
  // bytes at `out`. False when the stream is damaged or gives fewer bytes.
  bool Decode(QcowCompression type, const uint8_t* stored, size_t storedLength, uint8_t* out, size_t clusterLength);

 private:
  struct Contexts;
  Contexts* contexts_;
};

}  // namespace tessaly::image

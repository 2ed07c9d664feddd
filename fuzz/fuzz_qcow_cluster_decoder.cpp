// Compressed QCOW2 clusters alone: byte 0 bit 0 the compression type
// (deflate, zstd), byte 1 the cluster size (512 << (n % 13)); then the
// stored bytes. A decoded cluster fills the whole buffer or fails.
#include <cstdint>
#include <vector>

#include "engine/image/qcow_cluster_decoder.h"

using namespace tessaly::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static QcowClusterDecoder decoder;
  const auto type = (data[0] & 1) != 0 ? QcowCompression::Zstd : QcowCompression::Deflate;
  std::vector<uint8_t> cluster(size_t{512} << (data[1] % 13));
  // The stored bytes in a buffer of their own size, so a read past them shows.
  const std::vector<uint8_t> stored(data + 2, data + size);
  (void)decoder.Decode(type, stored.data(), stored.size(), cluster.data(), cluster.size());
  return 0;
}

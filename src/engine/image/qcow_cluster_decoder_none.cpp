// Builds without the compression libraries (Windows): no compressed cluster
// is decoded here, so the container library reads them, or the read fails.
#include "engine/image/qcow_cluster_decoder.h"

namespace tessaly::image {

struct QcowClusterDecoder::Contexts {};

QcowClusterDecoder::QcowClusterDecoder() : contexts_(new Contexts) {}

QcowClusterDecoder::~QcowClusterDecoder() { delete contexts_; }

bool QcowClusterDecoder::Decode(QcowCompression, const uint8_t*, size_t, uint8_t*, size_t) { return false; }

}  // namespace tessaly::image

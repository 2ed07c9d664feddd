#include "engine/image/qcow_cluster_decoder.h"

#include <libdeflate.h>
#include <zstd.h>

namespace tessaly::image {

struct QcowClusterDecoder::Contexts {
  libdeflate_decompressor* inflater = nullptr;
  ZSTD_DCtx* zstd = nullptr;
};

QcowClusterDecoder::QcowClusterDecoder() : contexts_(new Contexts) {}

QcowClusterDecoder::~QcowClusterDecoder() {
  if (contexts_->inflater != nullptr) libdeflate_free_decompressor(contexts_->inflater);
  if (contexts_->zstd != nullptr) ZSTD_freeDCtx(contexts_->zstd);
  delete contexts_;
}

bool QcowClusterDecoder::Decode(QcowCompression type, const uint8_t* stored, size_t storedLength, uint8_t* out,
                                size_t clusterLength) {
  if (type == QcowCompression::Deflate) {
    if (contexts_->inflater == nullptr) contexts_->inflater = libdeflate_alloc_decompressor();
    if (contexts_->inflater == nullptr) return false;
    size_t used = 0, produced = 0;
    return libdeflate_deflate_decompress_ex(contexts_->inflater, stored, storedLength, out, clusterLength, &used,
                                            &produced) == LIBDEFLATE_SUCCESS &&
           produced == clusterLength;
  }
  if (type != QcowCompression::Zstd) return false;
  if (contexts_->zstd == nullptr) contexts_->zstd = ZSTD_createDCtx();
  if (contexts_->zstd == nullptr) return false;
  // A window past 8 MiB is a damaged stream, not something to allocate:
  // qemu-img compresses one cluster (at most 2 MiB) at a time.
  ZSTD_DCtx_reset(contexts_->zstd, ZSTD_reset_session_and_parameters);
  ZSTD_DCtx_setParameter(contexts_->zstd, ZSTD_d_windowLogMax, 23);
  ZSTD_inBuffer in{stored, storedLength, 0};
  ZSTD_outBuffer output{out, clusterLength, 0};
  // The stream ends when the cluster is full; what follows is padding.
  while (output.pos < output.size) {
    if (ZSTD_isError(ZSTD_decompressStream(contexts_->zstd, &output, &in))) return false;
    if (output.pos < output.size && in.pos == in.size) return false;  // the stream gave too little
  }
  return true;
}

}  // namespace tessaly::image

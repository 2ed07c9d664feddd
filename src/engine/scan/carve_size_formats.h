// The size walk of each format (see carve_size.h): the size of the file at
// `at`, or 0 when its structure cannot be followed to a plausible end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/scan/carve_walk_reader.h"

namespace tessaly::walk {

// Pictures.
uint64_t JpegSize(WalkReader& r, uint64_t at);
uint64_t PngSize(WalkReader& r, uint64_t at);
uint64_t GifSize(WalkReader& r, uint64_t at);
uint64_t BmpSize(WalkReader& r, uint64_t at);
uint64_t TiffSize(WalkReader& r, uint64_t at);
uint64_t PsdSize(WalkReader& r, uint64_t at);

// Sound and video.
uint64_t RiffSize(WalkReader& r, uint64_t at);  // AVI (with its AVIX parts), WAV
uint64_t IsoMediaSize(WalkReader& r, uint64_t at);  // MP4, MOV, 3GP and the other ftyp files
uint64_t SwfSize(WalkReader& r, uint64_t at);
uint64_t MtsSize(WalkReader& r, uint64_t at);

// Documents and archives.
uint64_t PdfSize(WalkReader& r, uint64_t at);
uint64_t ZipSize(WalkReader& r, uint64_t at);
uint64_t OleSize(WalkReader& r, uint64_t at);
uint64_t XmlSize(WalkReader& r, uint64_t at);
uint64_t RtfSize(WalkReader& r, uint64_t at);
uint64_t RarSize(WalkReader& r, uint64_t at);
uint64_t ChmSize(WalkReader& r, uint64_t at);
uint64_t LnkSize(WalkReader& r, uint64_t at);

// Beyond the table.
uint64_t Mp3Size(WalkReader& r, uint64_t at);
uint64_t FlacSize(WalkReader& r, uint64_t at);
uint64_t OggSize(WalkReader& r, uint64_t at);
uint64_t EbmlSize(WalkReader& r, uint64_t at, bool* webm);  // Matroska, WebM
uint64_t SevenZipSize(WalkReader& r, uint64_t at);
uint64_t GzipSize(WalkReader& r, uint64_t at);
uint64_t SqliteSize(WalkReader& r, uint64_t at);
uint64_t PeSize(WalkReader& r, uint64_t at);

// The offset just past a deflate stream at `pos` that ends below `limit`, or 0.
uint64_t DeflateEnd(WalkReader& r, uint64_t pos, uint64_t limit);
uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc);

// True when [at, at + size) lies below the device end and the size cap.
bool Fits(const WalkReader& r, uint64_t at, uint64_t size);

}  // namespace tessaly::walk

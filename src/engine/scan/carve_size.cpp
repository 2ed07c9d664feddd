/*
 * Picks the structure walker for a type matched by signature and passes its result on; in
 * CarveSectors that result replaces the size MatchSignature took from the header, even when it is
 * 0.
 */
#include "engine/scan/carve_size.h"

#include "engine/device/file_types.h"
#include "engine/scan/carve_size_formats.h"

namespace tessaly {

uint64_t MeasureCarvedFile(WalkReader& reader, uint64_t offset, uint32_t type) {
  using namespace walk;
  switch (type) {
    case FileTypeJpg: return JpegSize(reader, offset);
    case FileTypePng: return PngSize(reader, offset);
    case FileTypeGif: return GifSize(reader, offset);
    // Hits that TiffKind renames are measured here too, as CarveSectors changes the type only
    // after this call.
    case FileTypeTif: return TiffSize(reader, offset);
    case FileTypePsd: return PsdSize(reader, offset);
    case FileTypeBmp: return BmpSize(reader, offset);
    case FileTypeSwf: return SwfSize(reader, offset);
    case FileTypeAvi:
    case FileTypeWav: return RiffSize(reader, offset);
    case FileTypeMp4:
    case FileType3gp:
    case FileTypeMov: return IsoMediaSize(reader, offset);
    case FileTypeMts: return MtsSize(reader, offset);
    case FileTypeXml: return XmlSize(reader, offset);
    case FileTypeRtf: return RtfSize(reader, offset);
    case FileTypePdf: return PdfSize(reader, offset);
    case FileTypeDoc: return OleSize(reader, offset);
    // A DOCX file is itself a ZIP archive.
    case FileTypeDocx:
    case FileTypeZip: return ZipSize(reader, offset);
    case FileTypeRar: return RarSize(reader, offset);
    case FileTypeChm: return ChmSize(reader, offset);
    case FileTypeLnk: return LnkSize(reader, offset);
    // An id without a case looks the same to the caller as a failed walk.
    default: return 0;
  }
}

}  // namespace tessaly

#include "engine/device/file_types.h"

namespace tessaly {

namespace {

constexpr const char* kNames[kFileTypeCount] = {
    "JPG", "PNG", "GIF", "TIF", "PSD", "BMP", "RM",  "SWF", "RMVB", "ASF", "WMA", "MPG", "AVI",
    "MP4", "3GP", "WAV", "MOV", "MTS", "MDB", "XML", "RTF", "ISO",  "PDF", "DOC-XLS-PPT", "DOCX-XLSX-PPTX",
    "RAR", "ZIP", "CHM", "LNK",
};

}  // namespace

const char* FileTypeName(uint32_t id) { return id < kFileTypeCount ? kNames[id] : nullptr; }

bool FileTypeHasSignature(uint32_t id) {
  switch (id) {
    case FileTypeRm:
    case FileTypeRmvb:
    case FileTypeAsf:
    case FileTypeWma:
    case FileTypeMpg:
    case FileTypeMdb:
    case FileTypeIso:
      return false;
    default:
      return id < kFileTypeCount;
  }
}

FileTypeSelection AllFileTypes() {
  FileTypeSelection all;
  all.fill(1);
  return all;
}

}  // namespace tessaly

/*
 * Maps file type ids to names and builds selections with every entry set to 1. Ids below
 * kFileTypeCount are the base types and those from there up to kCarvedTypeCount the extended ones;
 * CarvedTypeName covers both ranges, FileTypeName only the first.
 */
#include "engine/device/file_types.h"

namespace tessaly {

namespace {

// The position is the id, so reordering entries without the ids would misname types.
constexpr const char* kNames[kFileTypeCount] = {
    "JPG", "PNG", "GIF", "TIF", "PSD", "BMP", "RM",  "SWF", "RMVB", "ASF", "WMA", "MPG", "AVI",
    "MP4", "3GP", "WAV", "MOV", "MTS", "MDB", "XML", "RTF", "ISO",  "PDF", "DOC-XLS-PPT", "DOCX-XLSX-PPTX",
    "RAR", "ZIP", "CHM", "LNK",
};

// The extended types, from id kFileTypeCount on.
constexpr const char* kExtendedNames[kCarvedTypeCount - kFileTypeCount] = {
    "MP3", "FLAC", "OGG", "MKV", "WEBM", "7Z", "GZ", "SQLITE", "EXE", "M4A", "HEIC", "CR2", "NEF", "DNG", "ARW", "ODF",
};

}  // namespace

const char* CarvedTypeName(uint32_t id) {
  if (id < kFileTypeCount) return kNames[id];
  // Id kFileTypeCount gives index 0, "MP3"; kCarvedTypeCount and above give null.
  return id < kCarvedTypeCount ? kExtendedNames[id - kFileTypeCount] : nullptr;
}

CarvedTypeSelection AllCarvedTypes() {
  CarvedTypeSelection all;
  all.fill(1);
  return all;
}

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
      // Extended ids give false here, although CarvedTypeName knows them.
      return id < kFileTypeCount;
  }
}

FileTypeSelection AllFileTypes() {
  FileTypeSelection all;
  all.fill(1);
  return all;
}

}  // namespace tessaly

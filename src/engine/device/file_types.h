// The file types the carver knows: their ids, the names used for folders and
// file extensions of the carved tree, and the per-type choice of a run.
#pragma once

#include <array>
#include <cstdint>

namespace tessaly {

enum FileTypeId : uint32_t {
  FileTypeJpg = 0,
  FileTypePng = 1,
  FileTypeGif = 2,
  FileTypeTif = 3,
  FileTypePsd = 4,
  FileTypeBmp = 5,
  FileTypeRm = 6,
  FileTypeSwf = 7,
  FileTypeRmvb = 8,
  FileTypeAsf = 9,
  FileTypeWma = 10,
  FileTypeMpg = 11,
  FileTypeAvi = 12,
  FileTypeMp4 = 13,
  FileType3gp = 14,
  FileTypeWav = 15,
  FileTypeMov = 16,
  FileTypeMts = 17,
  FileTypeMdb = 18,
  FileTypeXml = 19,
  FileTypeRtf = 20,
  FileTypeIso = 21,
  FileTypePdf = 22,
  FileTypeDoc = 23,
  FileTypeDocx = 24,
  FileTypeRar = 25,
  FileTypeZip = 26,
  FileTypeChm = 27,
  FileTypeLnk = 28,
};

constexpr uint32_t kFileTypeCount = 29;

// The types beyond the table, carved only with the extended set (each
// checked by its own structure). Their ids follow the table's, so a scan
// information file stores them like any other hit.
enum ExtendedFileTypeId : uint32_t {
  FileTypeMp3 = 29,
  FileTypeFlac = 30,
  FileTypeOgg = 31,
  FileTypeMkv = 32,
  FileTypeWebm = 33,
  FileType7z = 34,
  FileTypeGz = 35,
  FileTypeSqlite = 36,
  FileTypeExe = 37,
  FileTypeM4a = 38,
  FileTypeHeic = 39,
  FileTypeCr2 = 40,
  FileTypeNef = 41,
  FileTypeDng = 42,
  FileTypeArw = 43,
  FileTypeOdf = 44,
};

// Every carved type: the table's and the extended ones.
constexpr uint32_t kCarvedTypeCount = 45;

// One flag per FileTypeId, 1 = chosen.
using FileTypeSelection = std::array<uint8_t, kFileTypeCount>;

// "JPG", "PNG", ... "DOC-XLS-PPT" ...; nullptr for an id past the table
// (a type number read from a scan information file is not trusted).
const char* FileTypeName(uint32_t id);

// True for the types that have a content signature; the others can be
// chosen but never yield a hit.
bool FileTypeHasSignature(uint32_t id);

// Every type chosen.
FileTypeSelection AllFileTypes();

// One flag per carved type id (table and extended), 1 = chosen.
using CarvedTypeSelection = std::array<uint8_t, kCarvedTypeCount>;

// The name of any carved type id ("JPG" ... "MP3", "FLAC" ...); nullptr
// past them.
const char* CarvedTypeName(uint32_t id);

// Every type chosen, the extended ones included.
CarvedTypeSelection AllCarvedTypes();

}  // namespace tessaly

/*
 * Turns device and partition records into one-line JSON or an aligned text table on stdout.
 * DeviceJson nests one PartitionJson per partition, while PrintPartitionTable feeds the same list
 * to a TextTable. Both number partitions from 0 in list order, so an index means the same
 * partition in either form. Table columns are sized by DisplayWidth, which counts terminal columns
 * rather than bytes.
 */
#include "cli/output.h"

#include <cstdio>

#include "engine/text/display_text.h"
#include "engine/text/size_text.h"

namespace tessaly::cli {
namespace {

// Code points drawn two columns wide by terminals (CJK, Hangul, full-width forms).
bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

int64_t TableOffset(uint64_t v) { return v == kTableOffsetUnset ? -1 : static_cast<int64_t>(v); }

}  // namespace

void PrintJsonLine(const Json& object) {
  // Indent -1 keeps the dump on one line. Without the replace handler, dump would throw on text
  // that is not valid UTF-8.
  std::string text = object.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

size_t DisplayWidth(const std::string& s) {
  size_t width = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the sequence length: 110 means 2 bytes, 1110 means 3,
    // 11110 means 4. A stray continuation byte is taken alone, so the loop still advances.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    // The mask keeps the lead byte's payload bits: for n = 3 it is 0x0F, so E4 B8 AD decodes to
    // U+4E2D, which counts two columns. A sequence cut off by the end of the string is decoded
    // from the bytes it has.
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    width += IsWide(c) ? 2 : 1;
    i += n;
  }
  return width;
}

void TextTable::Print(const std::string& indent) const {
  // Cells hold texts from disks (names, labels): shown through the filter.
  std::vector<std::vector<std::string>> rows;
  rows.reserve(rows_.size());
  for (const auto& row : rows_) {
    std::vector<std::string>& shown = rows.emplace_back();
    for (const std::string& cell : row) shown.push_back(DisplayText(cell));
  }
  // Measured on the filtered cells, since those are what gets printed. Rows may differ in length;
  // the longest one sets the number of columns.
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  }
  for (const auto& row : rows) {
    std::string line = indent;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // The last cell of a row is not padded, so no line gets trailing blanks. A cell of width 3
      // in a column of width 5 is followed by 4 spaces; the subtraction cannot go below zero
      // because the column width is the maximum.
      if (i + 1 < row.size()) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
}

Json PartitionJson(const PartitionInfo& p, size_t index) {
  Json j;
  j["index"] = index;
  j["devicePath"] = p.devicePath;
  j["name"] = p.name;
  j["label"] = p.label;
  j["fsName"] = p.fsName;
  j["spareByte"] = p.spareByte;
  j["origin"] = p.origin;
  j["recordSize"] = p.recordSize;
  j["clusterSize"] = p.clusterSize;
  j["auxValue"] = p.auxValue;
  j["bytesPerSector"] = p.bytesPerSector;
  j["rootLocation"] = p.rootLocation;
  j["clusterBase"] = p.clusterBase;
  j["startOffset"] = p.startOffset;
  j["sizeBytes"] = p.sizeBytes;
  j["firstTableOffset"] = TableOffset(p.firstTableOffset);
  j["secondTableOffset"] = TableOffset(p.secondTableOffset);
  return j;
}

const char* DeviceKindName(uint8_t kind) {
  switch (kind) {
    case PhysicalDisk: return "PhysicalDisk";
    case VirtualRaid: return "VirtualRaid";
    case ImageFile: return "ImageFile";
    default: return "Unknown";
  }
}

Json DeviceJson(const DeviceInfo& d) {
  Json j;
  j["path"] = d.path;
  j["serialNumber"] = d.serialNumber;
  j["productId"] = d.productId;
  j["vendorId"] = d.vendorId;
  j["productRevision"] = d.productRevision;
  j["displayName"] = d.displayName;
  j["sizeBytes"] = d.sizeBytes;
  j["cylinders"] = d.cylinders;
  j["tracksPerCylinder"] = d.tracksPerCylinder;
  j["sectorsPerTrack"] = d.sectorsPerTrack;
  j["sectorSize"] = d.sectorSize;
  j["partitionScheme"] = d.partitionScheme;
  j["kind"] = DeviceKindName(d.kind);
  j["diskNumber"] = d.diskNumber;
  Json parts = Json::array();
  size_t i = 0;
  for (const PartitionInfo& p : d.partitions) parts.push_back(PartitionJson(p, i++));
  j["partitions"] = std::move(parts);
  return j;
}

void PrintPartitionTable(const DeviceInfo& d, const std::string& indent) {
  TextTable table({"#", "NAME", "LABEL", "FS", "START", "SIZE"});
  size_t i = 0;
  for (const PartitionInfo& p : d.partitions) {
    table.Add({"#" + std::to_string(i++), p.name, p.label, p.fsName, std::to_string(p.startOffset),
               SizeText(p.sizeBytes)});
  }
  table.Print(indent);
}

}  // namespace tessaly::cli

// Writing a scan information file: the records go out in file order, masked,
// each list record's entries in pieces of at most kEntriesPerWrite.
#include <chrono>
#include <random>
#include <string>

#include "engine/scanfile/scan_info_file.h"
#include "engine/scanfile/scan_info_format.h"
#include "engine/scanfile/scan_info_records.h"
#include "engine/task/task_state.h"
#include "engine/output/output_target.h"
#include "platform/platform_output.h"

namespace tessaly {

using namespace scaninfo;

namespace {

// Masks a text's UTF-16LE bytes with `mask` and hands them to `write`.
bool WriteMasked(const std::u16string& text, uint8_t mask, const ScanInfoWriteFn& write) {
  // Empty text counts as success and makes no write call, so EmitListRecord can flush its last
  // piece without checking whether anything is left in it.
  if (text.empty()) return true;
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    // The low byte goes first by shifting, not by copying memory, so the bytes are little-endian
    // on every host.
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  auto* data = reinterpret_cast<uint8_t*>(bytes.data());
  MaskBytes(data, bytes.size(), mask);
  return write(data, bytes.size());
}

std::u16string Tagged(std::u16string_view tag) {
  std::u16string text(tag);
  text.push_back(kSeparator);
  return text;
}

bool EmitListRecord(const DeviceInfo& device, const ListRecord& record, uint8_t key, const ScanInfoWriteFn& write) {
  if (!WriteMasked(Tagged(record.tag), key, write)) return false;
  const size_t perWrite = record.writeEachEntry ? 1 : kEntriesPerWrite;
  std::u16string piece;
  size_t inPiece = 0;
  bool ok = true;
  record.forEachEntry(device, [&](const FieldValue* values) {
    // The callback has no way to stop forEachEntry, so after a failed write the remaining entries
    // are still visited but do nothing.
    if (!ok) return;
    // The values array must hold at least as many elements as the record has fields, in the same
    // order.
    for (size_t i = 0; i < record.fields.size(); ++i) AppendField(piece, record.fields[i], values[i]);
    if (++inPiece == perWrite) {
      ok = WriteMasked(piece, key, write);
      piece.clear();
      inPiece = 0;
    }
  });
  // Writes the last, partly filled piece, which is empty when the entry count is a multiple of
  // perWrite. A record without entries still gets its tag and terminator, and nothing more is
  // written after a failure.
  return ok && WriteMasked(piece, key, write) && WriteMasked(std::u16string(kTerminator), key, write);
}

}  // namespace

uint8_t PickScanInfoFileKey() {
  // The seconds of the local time equal those of the system clock: time
  // zones differ from UTC by whole minutes.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  uint32_t s = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count() % 60);
  // Zero would make the modulo below divide by zero.
  if (s == 0) s = 15;
  std::minstd_rand random(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // The key lies between kMinFileKey and kMinFileKey + s - 1: with s = 1 it is exactly
  // kMinFileKey, with s = 59 it is at most 58 above it.
  return static_cast<uint8_t>(kMinFileKey + random() % s);
}

bool EmitScanInfo(const DeviceInfo& device, uint8_t fileKey, const ScanInfoWriteFn& write) {
  std::u16string header = Tagged(kHeaderTag);
  AppendUnsigned(header, fileKey);
  header.push_back(kSeparator);
  header.append(kTerminator);
  // The header carries the file key in decimal, so it is masked with kHeaderMask: a reader cannot
  // know the key before it has read this record. Everything after it is masked with the key.
  if (!WriteMasked(header, kHeaderMask, write)) return false;

  std::u16string range = Tagged(kRangeTag);
  for (int64_t v : {device.scanRange.scanStart, device.scanRange.scannedBytes, device.scanRange.scanLength}) {
    AppendSigned(range, v);
    range.push_back(kSeparator);
  }
  range.append(kTerminator);
  if (!WriteMasked(range, fileKey, write)) return false;

  for (const ListRecord& record : ListRecords())
    if (!EmitListRecord(device, record, fileKey, write)) return false;
  return true;
}

bool WriteScanInfoWithKey(const ScanContext& context, const std::string& path, bool overwrite, uint8_t fileKey) {
  if (context.device == nullptr) return false;
  std::string why;
  const int fd = CreateOutputFile(path, SourcePaths(*context.device), overwrite, &why);
  if (fd < 0) {
    LogOpenFailure(context.logWindow, "error", path, LogError);
    return false;
  }
  // The lambda advances this offset only after a successful write, so each chunk starts exactly
  // where the previous one ended.
  uint64_t offset = 0;
  bool ok = EmitScanInfo(*context.device, fileKey, [&](const uint8_t* data, size_t size) {
    if (!platform::PositionedWrite(fd, data, size, offset, &why)) return false;
    offset += size;
    return true;
  });
  // CloseOutput stands on the left of && so that the descriptor is closed even when writing
  // failed; a failing close also turns the result to false.
  ok = platform::CloseOutput(fd, &why) && ok;
  // A file that could not be written whole is no scan information file.
  if (!ok) LogOpenFailure(context.logWindow, "error", path, LogError);
  return ok;
}

bool WriteScanInfo(const ScanContext& context, const std::string& path, bool overwrite) {
  return WriteScanInfoWithKey(context, path, overwrite, PickScanInfoFileKey());
}

}  // namespace tessaly

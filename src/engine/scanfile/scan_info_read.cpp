// Reading a scan information file into a device. A position moves through the
// file record by record; list records are read through 1 MiB windows, so a
// record of any length costs one window of memory. Counts are never read from
// the file: every stored entry was parsed from bytes the file holds.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scanfile/scan_info_file.h"
#include "engine/scanfile/scan_info_format.h"
#include "engine/scanfile/scan_info_records.h"
#include "engine/task/task_state.h"
#include "platform/platform_file.h"

namespace tessaly {

using namespace scaninfo;

namespace {

// The sector size for the short reads of the header and of a record's start:
// the device's, when it is a sane one.
uint32_t ReadSectorSize(const DeviceInfo& device) {
  const int32_t s = device.sectorSize;
  const bool powerOfTwo = s > 0 && (s & (s - 1)) == 0;
  return powerOfTwo && s >= 512 && s <= 65536 ? static_cast<uint32_t>(s) : 512;
}

class ScanInfoReader {
 public:
  static constexpr size_t kMaxFields = 16;  // "TAP" has the most

  // The window buffer never outgrows the file: a file shorter than a window
  // delivers no more than its length to any read.
  ScanInfoReader(const platform::FileHandle& fd, uint64_t fileSize, DeviceInfo& device)
      : fd_(fd), device_(device), buffer_(std::min<uint64_t>(fileSize, kReadWindowBytes)) {}

  // Reads the header; false when it is missing or malformed.
  bool ReadHeader() {
    const std::u16string_view text = Read(0, ReadSectorSize(device_), kHeaderMask);
    size_t at = 0;
    uint64_t key = 0;
    if (!Take(text, at, kHeaderTag) || !Take(text, at, std::u16string_view(&kSeparator, 1))) return false;
    const size_t end = text.find(kSeparator, at);
    // The key is a byte; a larger number is no key this reader could use.
    if (end == std::u16string_view::npos || !ParseUnsigned(text.substr(at, end - at), 255, &key)) return false;
    at = end + 1;
    if (!Take(text, at, kTerminator)) return false;
    key_ = static_cast<uint8_t>(key);
    pos_ = 2 * at;
    return true;
  }

  // Reads records until an unknown tag or the end of the file; false when a
  // record broke off (the load ends there).
  bool ReadRecords() {
    for (;;) {
      const std::u16string_view text = Read(pos_, ReadSectorSize(device_), key_);
      if (text.size() < kTagUnits) return true;
      const std::u16string_view tag = text.substr(0, kTagUnits);
      const ListRecord* record = FindListRecord(tag);
      if (record == nullptr && tag != kRangeTag) return true;
      pos_ += kTagBytes;
      const bool ok = record != nullptr ? ReadList(*record) : ReadRange();
      if (!ok) return false;
    }
  }

 private:
  // Reads up to `length` bytes at `offset`, unmasks them and gives the whole
  // code units read (none on a failed read).
  std::u16string_view Read(uint64_t offset, uint32_t length, uint8_t mask) {
    if (buffer_.empty()) {
      text_.clear();
      return text_;
    }
    const int64_t got = platform::PositionedRead(fd_, buffer_.data(), std::min<uint64_t>(length, buffer_.size()), offset);
    const size_t units = got > 0 ? static_cast<size_t>(got) / 2 : 0;
    text_.resize(units);
    for (size_t i = 0; i < units; ++i)
      text_[i] = static_cast<char16_t>((buffer_[2 * i] ^ mask) | ((buffer_[2 * i + 1] ^ mask) << 8));
    return text_;
  }

  static bool Take(std::u16string_view text, size_t& at, std::u16string_view what) {
    if (text.substr(at, what.size()) != what) return false;
    at += what.size();
    return true;
  }

  // "BSN": three numbers and the terminator, all within one sector.
  bool ReadRange() {
    const std::u16string_view text = Read(pos_, ReadSectorSize(device_), key_);
    int64_t values[3] = {};
    size_t at = 0;
    for (int64_t& v : values) {
      const size_t end = text.find(kSeparator, at);
      if (end == std::u16string_view::npos || !ParseSigned(text.substr(at, end - at), &v)) return false;
      at = end + 1;
    }
    if (!Take(text, at, kTerminator)) return false;
    device_.scanRange = ScanRange{values[0], values[1], values[2]};
    pos_ += 2 * at;
    return true;
  }

  // A list record's entries up to its terminator, window by window. An entry
  // cut by the window's end is read again from the start of the next window;
  // one that does not fit a whole window, or a file that ends inside a
  // record, fails the record.
  bool ReadList(const ListRecord& record) {
    FieldValue values[kMaxFields];
    if (record.fields.size() > kMaxFields) return false;
    for (;;) {
      const std::u16string_view text = Read(pos_, kReadWindowBytes, key_);
      size_t at = 0;
      if (Take(text, at, kTerminator)) {
        pos_ += 2 * at;
        return true;
      }
      for (;;) {
        const size_t entryStart = at;
        bool cut = false;
        for (size_t i = 0; i < record.fields.size(); ++i) {
          const size_t end = text.find(kSeparator, at);
          if (end == std::u16string_view::npos) {
            cut = true;
            break;
          }
          if (!ParseField(text.substr(at, end - at), record.fields[i], &values[i])) return false;
          at = end + 1;
        }
        if (cut) {
          if (entryStart == 0) return false;  // no progress: too long or truncated
          pos_ += 2 * entryStart;
          break;
        }
        record.store(device_, values);
        if (Take(text, at, kTerminator)) {
          pos_ += 2 * at;
          return true;
        }
      }
    }
  }

  const platform::FileHandle& fd_;
  DeviceInfo& device_;
  std::vector<uint8_t> buffer_;
  std::u16string text_;
  uint8_t key_ = 0;
  uint64_t pos_ = 0;
};

}  // namespace

ScanInfoLoad ReadScanInfo(const ScanContext& context, const std::string& path, const ScanInfoAssemble& assemble) {
  if (context.device == nullptr) return ScanInfoLoad::NotOpened;
  DeviceInfo& device = *context.device;
  platform::FileHandle fd = platform::OpenReadOnly(path);
  if (!fd.IsOpen()) {
    LogOpenFailure(context.logWindow, "error", path, LogError);
    return ScanInfoLoad::NotOpened;
  }
  bool complete = true;
  uint64_t fileSize = 0;
  if (!platform::HandleSize(fd, &fileSize)) fileSize = kReadWindowBytes;
  {
    ScanInfoReader reader(fd, fileSize, device);
    if (!reader.ReadHeader()) return ScanInfoLoad::BadHeader;
    complete = reader.ReadRecords();
  }
  fd.Close();

  if (assemble) {
    DeviceHandle h{&device};
    if (OpenDevice(h, AccessRead)) {
      assemble(h, context);
    } else {
      LogOpenFailure(context.logWindow, "error", device.displayName, LogError);
    }
    CloseDevice(h);
  }
  if (!complete) LogOpenFailure(context.logWindow, "error", path, LogError);
  return complete ? ScanInfoLoad::Complete : ScanInfoLoad::Incomplete;
}

}  // namespace tessaly

// EWF evidence files (E01 and its segment set E02, E03 ...): libewf opens
// and checks the set; the chunks of a set that is whole are read through the
// map of its chunk tables the caller makes, anything else through libewf.
#include <libewf.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/containers/container_libraries.h"
#include "platform/containers/container_support.h"
#include "platform/containers/idle_containers.h"
#include "platform/containers/split_read.h"
#include "platform/platform_containers.h"

// libewf does not free the buffer of a chunk it failed to read (a missing
// or cut segment, a damaged chunk); the sanitizer build's leak checker is
// told so, and keeps checking everything else.
extern "C" const char* __lsan_default_suppressions() { return "leak:libewf_chunk_data_initialize\n"; }

namespace tessaly::platform {
namespace {

using containers::AbsoluteFile;
using containers::ClampToMedia;
using containers::IsFileOrDisk;
using containers::LibraryErrorText;
using containers::ReadInShares;
using containers::ShareThreads;
using containers::SplitReadThreads;
using containers::kLargeReadsBeforeSplit;
using containers::kSplitReadBytes;

std::string ErrorText(libewf_error_t** error, const std::string& what) {
  return LibraryErrorText(error, EWF_CALL(libewf_error_backtrace_sprint), EWF_CALL(libewf_error_free), what);
}

// Segment files a helper handle keeps open at once.
constexpr int kHelperOpenFiles = 16;

void CloseHandle(libewf_handle_t*& handle, bool opened) {
  if (handle == nullptr) return;
  if (opened) EWF_CALL(libewf_handle_close)(handle, nullptr);
  EWF_CALL(libewf_handle_free)(&handle, nullptr);
}

class EwfContainer final : public ContainerImage {
 public:
  explicit EwfContainer(MappedReadsMaker mapMaker) : mapMaker_(std::move(mapMaker)) {}
  ~EwfContainer() override {
    shareThreads_.reset();
    for (libewf_handle_t*& helper : helpers_) CloseHandle(helper, true);
    CloseHandle(handle_, opened_);
  }

  bool Open(const std::string& path, std::string* why);

  int64_t Read(void* buffer, uint64_t length, uint64_t offset, std::string* why) override {
    const uint64_t n = ClampToMedia(length, offset, facts_.mediaSize);
    if (n == 0) return 0;
    // A range already known to be unreadable is not asked for again: libewf
    // keeps the buffer of every chunk it fails to read.
    if (TouchesDamage(offset, n)) {
      if (why) *why = "EWF chunk damaged or missing";
      return -1;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    const bool large = n >= kSplitReadBytes;
    int64_t got = 0;
    if (MapReady()) {
      got = large && ShareThreadsReady() ? ReadMappedSplit(out, n, offset, why) : ReadMapped(0, out, n, offset, why);
    } else {
      if (large && largeReads_ <= kLargeReadsBeforeSplit) ++largeReads_;
      const bool split = large && largeReads_ > kLargeReadsBeforeSplit && OpenHelpers();
      got = split ? ReadSplit(out, n, offset, why) : ReadWith(handle_, out, n, offset, why);
    }
    if (got < 0) return -1;
    // libewf hands back zeros for a chunk it cannot read (a missing or cut
    // segment, a damaged chunk) and only records the range; such a read is a
    // failure, so the caller logs it rather than taking zeros for data.
    if (got > 0 && TouchesDamage(offset, static_cast<uint64_t>(got))) {
      if (why) *why = "EWF chunk damaged or missing";
      return -1;
    }
    return got;
  }

 private:
  static int64_t ReadWith(libewf_handle_t* handle, uint8_t* out, uint64_t n, uint64_t offset, std::string* why) {
    libewf_error_t* error = nullptr;
    const ssize_t got =
        EWF_CALL(libewf_handle_read_random)(handle, out, static_cast<size_t>(n), static_cast<off64_t>(offset), &error);
    if (got < 0) {
      const std::string text = ErrorText(&error, "EWF chunk cannot be read");
      if (why) *why = text;
      return -1;
    }
    return got;
  }

  // The chunk map of the set, made at the first read; false when the set
  // is read through libewf alone (damaged, or laid out otherwise).
  bool MapReady() {
    if (!mapTried_) {
      mapTried_ = true;
      if (!facts_.damaged && mapMaker_ && chunkBytes_ > 0)
        map_ = mapMaker_(MappedLayout{segmentNames_, chunkBytes_, facts_.mediaSize, SplitReadThreads()});
    }
    return map_ != nullptr;
  }

  // Reads through the map as reader `reader`; a chunk the map cannot give
  // is read through libewf, one reader at a time.
  int64_t ReadMapped(size_t reader, uint8_t* out, uint64_t n, uint64_t offset, std::string* why) {
    auto throughLibewf = [this](uint8_t* to, uint64_t length, uint64_t at, std::string* reason) {
      std::lock_guard<std::mutex> lock(libraryMutex_);
      return ReadWith(handle_, to, length, at, reason);
    };
    return map_->Read(reader, out, n, offset, throughLibewf, why);
  }

  // Threads for mapped reads, made once; false on one CPU.
  bool ShareThreadsReady() {
    if (!shareThreads_ && !threadsTried_) {
      threadsTried_ = true;
      const size_t readers = SplitReadThreads();
      if (readers > 1) shareThreads_ = std::make_unique<ShareThreads>(readers - 1);
    }
    return shareThreads_ != nullptr;
  }

  // A large mapped read split into shares of whole chunks, each decoded on
  // its own thread.
  int64_t ReadMappedSplit(uint8_t* out, uint64_t n, uint64_t offset, std::string* why) {
    const size_t readers = SplitReadThreads();
    auto readShare = [this](size_t reader, uint8_t* to, uint64_t length, uint64_t at, std::string* reason) {
      return ReadMapped(reader, to, length, at, reason);
    };
    return ReadInShares(*shareThreads_, readers, chunkBytes_, out, n, offset, readShare, why);
  }

  // A large read is split into shares of whole chunks, each read through
  // its own handle of the segment set on its own thread (a handle is never
  // used by two threads).
  int64_t ReadSplit(uint8_t* out, uint64_t n, uint64_t offset, std::string* why) {
    auto readShare = [this](size_t reader, uint8_t* to, uint64_t length, uint64_t at, std::string* reason) {
      return ReadWith(reader == 0 ? handle_ : helpers_[reader - 1], to, length, at, reason);
    };
    return ReadInShares(*shareThreads_, helpers_.size() + 1, chunkBytes_, out, n, offset, readShare, why);
  }

  // Opens the helper handles, once. False when there are none: one CPU, or
  // they could not be opened.
  bool OpenHelpers() {
    if (helpersTried_) return !helpers_.empty();
    helpersTried_ = true;
    if (chunkBytes_ == 0) return false;
    std::vector<char*> names;
    for (std::string& name : segmentNames_) names.push_back(name.data());
    for (size_t i = 1; i < SplitReadThreads(); ++i) {
      libewf_handle_t* helper = nullptr;
      if (EWF_CALL(libewf_handle_initialize)(&helper, nullptr) != 1) break;
      // A set of many segments must not cost each helper a descriptor per
      // segment: the helpers keep a few open and reopen the rest as needed.
      EWF_CALL(libewf_handle_set_maximum_number_of_open_handles)(helper, kHelperOpenFiles, nullptr);
      if (EWF_CALL(libewf_handle_open)(helper, names.data(), static_cast<int>(names.size()), LIBEWF_OPEN_READ, nullptr) != 1) {
        CloseHandle(helper, false);
        break;
      }
      helpers_.push_back(helper);
    }
    if (!helpers_.empty()) shareThreads_ = std::make_unique<ShareThreads>(helpers_.size());
    return !helpers_.empty();
  }

  // A header value of the acquisition ("case_number" ...), empty when absent.
  std::string HeaderValue(const char* identifier) {
    const auto* id = reinterpret_cast<const uint8_t*>(identifier);
    const size_t idLength = std::char_traits<char>::length(identifier);
    size_t size = 0;
    if (EWF_CALL(libewf_handle_get_utf8_header_value_size)(handle_, id, idLength, &size, nullptr) != 1) return {};
    if (size == 0 || size > 65536) return {};
    std::vector<uint8_t> text(size + 1, 0);
    if (EWF_CALL(libewf_handle_get_utf8_header_value)(handle_, id, idLength, text.data(), size, nullptr) != 1) return {};
    return std::string(reinterpret_cast<const char*>(text.data()));
  }

  // True when [offset, offset + length) meets a range libewf recorded as
  // unreadable. The ranges are few: libewf merges neighbouring ones.
  // Every handle keeps the ranges it found damaged.
  bool TouchesDamage(uint64_t offset, uint64_t length) {
    if (TouchesDamage(handle_, offset, length)) return true;
    for (libewf_handle_t* helper : helpers_)
      if (TouchesDamage(helper, offset, length)) return true;
    return false;
  }

  bool TouchesDamage(libewf_handle_t* handle, uint64_t offset, uint64_t length) {
    uint32_t count = 0;
    if (EWF_CALL(libewf_handle_get_number_of_checksum_errors)(handle, &count, nullptr) != 1 || count == 0) return false;
    const uint64_t sector = facts_.bytesPerSector > 0 ? facts_.bytesPerSector : 512;
    for (uint32_t i = 0; i < count; ++i) {
      uint64_t start = 0, sectors = 0;
      if (EWF_CALL(libewf_handle_get_checksum_error)(handle, i, &start, &sectors, nullptr) != 1) continue;
      // In sectors, so no product can overflow.
      const uint64_t firstSector = offset / sector;
      const uint64_t endSector = (offset + length + sector - 1) / sector;
      if (sectors == 0 || start >= endSector) continue;
      if (start >= firstSector || firstSector - start < sectors) return true;
    }
    return false;
  }

  libewf_handle_t* handle_ = nullptr;
  bool opened_ = false;
  std::vector<std::string> segmentNames_;   // as libewf found them, for the helpers
  std::vector<libewf_handle_t*> helpers_;   // further handles of the set, opened for large reads
  std::unique_ptr<ShareThreads> shareThreads_;  // one per helper handle, or per mapped reader but the first
  MappedReadsMaker mapMaker_;
  std::unique_ptr<MappedReads> map_;  // null: read through libewf alone
  bool mapTried_ = false;
  bool threadsTried_ = false;
  std::mutex libraryMutex_;  // one mapped reader at a time reads through handle_
  bool helpersTried_ = false;
  uint32_t largeReads_ = 0;  // large reads so far, counted up to the split
  uint64_t chunkBytes_ = 0;  // 0 when libewf tells none
};

// The extension of an EWF segment file name ("E01", "e02", "EAA" ...),
// empty when the name has none of three characters.
std::string SegmentExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.size() - dot != 4 || path.find('/', dot) != std::string::npos) return {};
  return path.substr(dot + 1);
}

// The name of the segment after `name` (disk.E01 -> disk.E02, E99 -> EAA,
// EAZ -> EBA, EZZ -> FAA), in the letter case of `name`; empty when there is
// none.
std::string NextSegmentName(const std::string& name) {
  std::string ext = SegmentExtension(name);
  if (ext.empty()) return {};
  const bool lower = ext[0] >= 'a' && ext[0] <= 'z';
  const char a = lower ? 'a' : 'A', z = lower ? 'z' : 'Z';
  if (ext[1] >= '0' && ext[1] <= '9' && ext[2] >= '0' && ext[2] <= '9') {
    const int number = (ext[1] - '0') * 10 + (ext[2] - '0');
    if (number < 99) {
      ext[1] = static_cast<char>('0' + (number + 1) / 10);
      ext[2] = static_cast<char>('0' + (number + 1) % 10);
    } else {
      ext[1] = ext[2] = a;
    }
  } else {
    for (int i = 2; i >= 0; --i) {
      if (ext[i] < a || ext[i] > z) return {};
      if (ext[i] != z) {
        ++ext[i];
        break;
      }
      if (i == 0) return {};
      ext[i] = a;
    }
  }
  return name.substr(0, name.size() - 3) + ext;
}

// Whether the EWF (version 1) segment file `path` ends its chain of
// sections with "next", which says a further segment follows. False when it
// ends with "done", when it is no version 1 segment, or when its sections
// cannot be followed.
bool SegmentSaysMoreFollow(const std::string& path) {
  uint64_t size = 0;
  if (!containers::FileSize(path, &size)) return false;
  constexpr uint64_t kFileHeader = 13, kDescriptor = 76;
  uint64_t at = kFileHeader;
  for (int sections = 0; sections < 100000 && at <= size && size - at >= kDescriptor; ++sections) {
    uint8_t descriptor[kDescriptor];
    if (!containers::ReadFileAt(path, descriptor, sizeof descriptor, at)) return false;
    const std::string type(reinterpret_cast<const char*>(descriptor), strnlen(reinterpret_cast<const char*>(descriptor), 16));
    if (type == "next") return true;
    if (type == "done") return false;
    uint64_t next = 0;
    for (int i = 7; i >= 0; --i) next = next << 8 | descriptor[16 + i];
    if (next <= at) return false;
    at = next;
  }
  return false;
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EwfContainer::Open(const std::string& path, std::string* why) {
  libewf_error_t* error = nullptr;
  char** names = nullptr;
  int count = 0;
  // A set is opened from its first segment; a later one opened without it
  // says which file is missing rather than that none can be found.
  const std::string extension = SegmentExtension(path);
  if (!extension.empty() && (extension[0] == 'E' || extension[0] == 'e') && extension.substr(1) != "01") {
    const std::string first = path.substr(0, path.size() - 2) + "01";
    if (!containers::IsRegularFile(first)) {
      if (why) *why = "EWF segment missing: " + BaseNameOf(first) + " (a segment set is read from its first segment; " +
                      BaseNameOf(path) + " is a later one)";
      return false;
    }
  }
  // The segment set: the files of the same base name beside the given one.
  if (EWF_CALL(libewf_glob)(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &error) != 1 || count <= 0) {
    if (why) *why = ErrorText(&error, "EWF segment files cannot be found");
    return false;
  }
  // Every segment must be a file (or disk): libewf would wait forever on a
  // FIFO named like one.
  for (int i = 0; i < count; ++i)
    if (names[i] != nullptr && !IsFileOrDisk(names[i])) {
      if (why) *why = std::string("EWF segment is not a regular file: ") + names[i];
      EWF_CALL(libewf_glob_free)(names, count, nullptr);
      return false;
    }
  facts_.segmentCount = static_cast<uint32_t>(count);
  for (int i = 0; i < count; ++i)
    if (names[i] != nullptr) {
      facts_.files.push_back(AbsoluteFile(names[i]));
      segmentNames_.push_back(names[i]);
    }
  bool ok = EWF_CALL(libewf_handle_initialize)(&handle_, &error) == 1;
  if (ok) ok = EWF_CALL(libewf_handle_open)(handle_, names, count, LIBEWF_OPEN_READ, &error) == 1;
  EWF_CALL(libewf_glob_free)(names, count, nullptr);
  if (!ok) {
    if (why) *why = ErrorText(&error, "EWF image cannot be opened");
    return false;
  }
  opened_ = true;
  // A set with a missing or cut segment still opens: what is there can be
  // read, and reads of what is not fail.
  facts_.damaged = EWF_CALL(libewf_handle_segment_files_corrupted)(handle_, nullptr) == 1;
  // A set whose last segment found ends with "next" lacks the segment after
  // it (libewf finds segments by name up to the first one missing).
  if (facts_.damaged && !segmentNames_.empty() && SegmentSaysMoreFollow(segmentNames_.back())) {
    facts_.missingSegment = BaseNameOf(NextSegmentName(segmentNames_.back()));
    if (facts_.missingSegment.empty()) facts_.missingSegment = "(after " + BaseNameOf(segmentNames_.back()) + ")";
  }
  size64_t mediaSize = 0;
  if (EWF_CALL(libewf_handle_get_media_size)(handle_, &mediaSize, &error) != 1) {
    if (why) *why = ErrorText(&error, "EWF image records no media size");
    return false;
  }
  facts_.mediaSize = mediaSize;
  uint32_t chunk = 0;
  if (EWF_CALL(libewf_handle_get_chunk_size)(handle_, &chunk, nullptr) == 1) chunkBytes_ = chunk;
  uint32_t bytesPerSector = 0;
  if (EWF_CALL(libewf_handle_get_bytes_per_sector)(handle_, &bytesPerSector, nullptr) == 1) facts_.bytesPerSector = bytesPerSector;
  EWF_CALL(libewf_handle_set_header_values_date_format)(handle_, LIBEWF_DATE_FORMAT_ISO8601, nullptr);
  facts_.caseNumber = HeaderValue("case_number");
  facts_.evidenceNumber = HeaderValue("evidence_number");
  facts_.examinerName = HeaderValue("examiner_name");
  facts_.description = HeaderValue("description");
  facts_.notes = HeaderValue("notes");
  facts_.acquisitionDate = HeaderValue("acquiry_date");
  uint8_t md5[16] = {};
  if (EWF_CALL(libewf_handle_get_md5_hash)(handle_, md5, sizeof md5, nullptr) == 1) {
    static const char kHex[] = "0123456789abcdef";
    for (uint8_t byte : md5) {
      facts_.storedMd5 += kHex[byte >> 4];
      facts_.storedMd5 += kHex[byte & 15];
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<ContainerImage> OpenEwfContainer(const std::string& path, const MappedReadsMaker& mapMaker,
                                                 std::string* why) {
  // The library is loaded now, when a container of its kind is first opened.
  if (!containers::LoadContainerLibrary(containers::ContainerLibrary::Ewf, why)) return nullptr;
  return containers::OpenOrTakeKept<EwfContainer>("EWF", path, why, mapMaker);
}

}  // namespace tessaly::platform

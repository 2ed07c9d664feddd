// QEMU copy-on-write disks (QCOW version 1 to 3) through libqcow. An image
// with a backing file is read over it, found beside it by the name it records.
// A file whose clusters are compressed with zstd, which libqcow refuses, is
// read through the engine's map of its tables alone.
#include <libqcow.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/containers/container_libraries.h"
#include "platform/containers/container_support.h"
#include "platform/containers/idle_containers.h"
#include "platform/platform_containers.h"

namespace tessaly::platform {
namespace {

using namespace containers;

std::string ErrorText(libqcow_error_t** error, const std::string& what) {
  return LibraryErrorText(error, QCOW_CALL(libqcow_error_backtrace_sprint), QCOW_CALL(libqcow_error_free), what);
}

class QcowContainer final : public ContainerImage {
 public:
  explicit QcowContainer(MappedReadsMaker mapMaker) : mapMaker_(std::move(mapMaker)) {}
  ~QcowContainer() override {
    map_.reset();
    // The child first: it reads through its parent until it is closed.
    for (auto& [file, opened] : chain_) {
      if (opened) QCOW_CALL(libqcow_file_close)(file, nullptr);
      QCOW_CALL(libqcow_file_free)(&file, nullptr);
    }
  }

  bool Open(const std::string& path, std::string* why) {
    if (CompressedWithZstd(path)) return OpenWithoutLibrary(path, why);
    libqcow_file_t* top = OpenOne(path, why);
    if (top == nullptr) return false;
    size64_t size = 0;
    libqcow_error_t* error = nullptr;
    if (QCOW_CALL(libqcow_file_get_media_size)(top, &size, &error) != 1) {
      if (why) *why = ErrorText(&error, "QCOW image records no media size");
      return false;
    }
    facts_.mediaSize = size;
    // A disk of its own (no backing file) is read straight from the file
    // where its clusters are plain; the map refuses anything else.
    if (chain_.size() == 1 && mapMaker_) map_ = mapMaker_(MappedLayout{{path}, 0, size, 1});
    return true;
  }

  int64_t Read(void* buffer, uint64_t length, uint64_t offset, std::string* why) override {
    const uint64_t n = ClampToMedia(length, offset, facts_.mediaSize);
    if (n == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    if (map_ != nullptr) {
      auto throughLibqcow = [this](uint8_t* to, uint64_t length, uint64_t at, std::string* reason) -> int64_t {
        if (chain_.empty()) {
          // No library behind the map (a zstd file): the cluster is unreadable.
          if (reason) *reason = "QCOW cluster cannot be read (damaged or past the end of the file)";
          return -1;
        }
        return ReadThroughLibrary(to, length, at, reason);
      };
      return map_->Read(0, out, n, offset, throughLibqcow, why);
    }
    return ReadThroughLibrary(out, n, offset, why);
  }

 private:
  // True when `path` is a QCOW2 version 3 file whose header records zstd as
  // its compression type (incompatible feature bit 3, type byte 1).
  static bool CompressedWithZstd(const std::string& path) {
    uint8_t header[105] = {};
    if (!ReadFileHead(path, header, sizeof header) || std::memcmp(header, "QFI\xfb", 4) != 0) return false;
    const bool version3 = header[4] == 0 && header[5] == 0 && header[6] == 0 && header[7] == 3;
    const uint32_t headerLength = uint32_t{header[100]} << 24 | header[101] << 16 | header[102] << 8 | header[103];
    return version3 && (header[79] & 8) != 0 && headerLength > 104 && header[104] == 1;
  }

  // Opens a zstd-compressed file through the engine's map of its tables;
  // libqcow is not used, so every cluster must be one the map reads.
  bool OpenWithoutLibrary(const std::string& path, std::string* why) {
    uint8_t header[72] = {};
    if (!ReadFileHead(path, header, sizeof header)) {
      if (why) *why = "QCOW image cannot be opened: " + path;
      return false;
    }
    auto be = [&](int at, int n) {
      uint64_t v = 0;
      for (int i = 0; i < n; ++i) v = v << 8 | header[at + i];
      return v;
    };
    facts_.files.push_back(AbsoluteFile(path));
    if (be(8, 8) != 0) {
      if (why) *why = "QCOW2 image with zstd compression over a backing file is not read: " + path;
      return false;
    }
    if (be(32, 4) != 0) {
      if (why) *why = "encrypted QCOW image (no key to read it): " + path;
      return false;
    }
    facts_.mediaSize = be(24, 8);
    if (mapMaker_) map_ = mapMaker_(MappedLayout{{path}, 0, facts_.mediaSize, 1});
    if (map_ == nullptr) {
      if (why) *why = "QCOW image cannot be opened: " + path + " (its header or cluster tables cannot be read)";
      return false;
    }
    return true;
  }

  int64_t ReadThroughLibrary(uint8_t* buffer, uint64_t n, uint64_t offset, std::string* why) {
    libqcow_error_t* error = nullptr;
    // libqcow, asked for a range that starts in clusters of the parent and
    // goes on into clusters the child holds, gives the parent's bytes for
    // them too; a child is therefore read one cluster at a time.
    const uint64_t step = chain_.size() > 1 ? smallestCluster_ : n;
    uint64_t done = 0;
    while (done < n) {
      const uint64_t at = offset + done;
      const uint64_t piece = std::min(n - done, step - at % step);
      const ssize_t got = QCOW_CALL(libqcow_file_read_buffer_at_offset)(chain_.front().first, buffer + done,
                                                             static_cast<size_t>(piece), static_cast<off64_t>(at), &error);
      if (got < 0) {
        const std::string text = ErrorText(&error, "QCOW cluster cannot be read");
        if (why) *why = text;
        return -1;
      }
      done += static_cast<uint64_t>(got);
      if (static_cast<uint64_t>(got) < piece) break;
    }
    return static_cast<int64_t>(done);
  }

  // Opens `path` and, for a differencing disk, its parents; the chain holds
  // every file opened. Returns the file of `path`, null on failure.
  libqcow_file_t* OpenOne(const std::string& path, std::string* why) {
    libqcow_error_t* error = nullptr;
    libqcow_file_t* file = nullptr;
    if (QCOW_CALL(libqcow_file_initialize)(&file, &error) != 1) {
      if (why) *why = ErrorText(&error, "QCOW reader cannot start");
      return nullptr;
    }
    chain_.push_back({file, false});
    if (QCOW_CALL(libqcow_file_open)(file, path.c_str(), QCOW_CALL(libqcow_get_access_flags_read)(), &error) != 1) {
      if (why) *why = ErrorText(&error, "QCOW image cannot be opened: " + path);
      return nullptr;
    }
    chain_.back().second = true;
    const uint64_t cluster = ClusterSizeOf(path);
    smallestCluster_ = std::min(smallestCluster_, cluster);
    // libqcow reads a table or data cluster that the end of the file cuts
    // short past the end of the buffer it made for it; such a file is refused.
    if (!IsQcowVersion1(path) && !ClustersInsideFile(path, cluster)) {
      if (why) *why = "QCOW image cut short (a cluster it maps lies past its end): " + path;
      return nullptr;
    }
    facts_.files.push_back(AbsoluteFile(path));
    uint32_t encryption = LIBQCOW_ENCRYPTION_METHOD_NONE;
    if (QCOW_CALL(libqcow_file_get_encryption_method)(file, &encryption, nullptr) == 1 &&
        encryption != LIBQCOW_ENCRYPTION_METHOD_NONE) {
      if (why) *why = "encrypted QCOW image (no key to read it): " + path;
      return nullptr;
    }
    size_t size = 0;
    if (QCOW_CALL(libqcow_file_get_utf8_backing_filename_size)(file, &size, nullptr) != 1 || size <= 1) return file;
    std::string recorded;
    if (size <= 65536) {
      std::vector<uint8_t> text(size + 1, 0);
      if (QCOW_CALL(libqcow_file_get_utf8_backing_filename)(file, text.data(), size, nullptr) == 1)
        recorded = reinterpret_cast<const char*>(text.data());
    }
    const std::string parent = SiblingPath(path, recorded);
    if (parent.empty() || !IsRegularFile(parent)) {
      if (why)
        *why = "parent image not found: " + (recorded.empty() ? std::string("(no name recorded)") : recorded) +
               " (an image with a backing file is read over it; put it beside " + path + ")";
      return nullptr;
    }
    if (static_cast<int>(chain_.size()) > kMaxParentDepth) {
      if (why) *why = "too many parent images (more than " + std::to_string(kMaxParentDepth) + ")";
      return nullptr;
    }
    if (facts_.parentPath.empty()) facts_.parentPath = parent;
    libqcow_file_t* parentFile = OpenOne(parent, why);
    if (parentFile == nullptr) return nullptr;
    if (QCOW_CALL(libqcow_file_set_parent_file)(file, parentFile, &error) != 1) {
      if (why) *why = ErrorText(&error, "parent image does not match: " + parent);
      return nullptr;
    }
    return file;
  }

  // The cluster size the header of `path` records (QCOW 1: a byte at 32;
  // QCOW 2 and 3: a big-endian word at 20), 512 when it cannot be told.
  static uint64_t ClusterSizeOf(const std::string& path) {
    uint8_t header[36] = {};
    if (!ReadFileHead(path, header, sizeof header)) return 512;
    const uint32_t version = uint32_t{header[4]} << 24 | uint32_t{header[5]} << 16 | uint32_t{header[6]} << 8 | header[7];
    const uint32_t bits = version == 1 ? header[32]
                                       : (uint32_t{header[20]} << 24 | uint32_t{header[21]} << 16 |
                                          uint32_t{header[22]} << 8 | header[23]);
    return bits >= 9 && bits <= 21 ? uint64_t{1} << bits : 512;
  }

  // True when every L2 table and every data cluster (compressed or not) a
  // QCOW 2/3 file maps lies inside the file. libqcow reads a data cluster from
  // the offset its entry holds even when the entry is not cluster-aligned,
  // so an aligned file size proves nothing: the tables are walked, which
  // costs no more than reading them once.
  static bool ClustersInsideFile(const std::string& path, uint64_t cluster) {
    uint64_t fileSize = 0;
    if (!FileSize(path, &fileSize)) return false;
    uint8_t header[48] = {};
    if (!ReadFileHead(path, header, sizeof header)) return false;
    auto be = [](const uint8_t* b, int n) {
      uint64_t v = 0;
      for (int i = 0; i < n; ++i) v = v << 8 | b[i];
      return v;
    };
    const uint64_t l1Entries = be(header + 36, 4), l1Offset = be(header + 40, 8);
    // 32 MiB of L1 table is the most QEMU itself opens.
    if (l1Offset > fileSize || l1Entries > (fileSize - l1Offset) / 8 || l1Entries > (32u << 20) / 8) return false;
    std::vector<uint8_t> l1(static_cast<size_t>(l1Entries * 8)), l2(static_cast<size_t>(cluster));
    if (!ReadFileAt(path, l1.data(), l1.size(), l1Offset)) return false;
    constexpr uint64_t kOffsetBits = 0x00fffffffffffe00ull;
    constexpr uint64_t kTableBits = 0x3fffffffffffffffull;  // an L1 entry but its flags
    uint64_t tablesRead = 0;
    for (uint64_t i = 0; i < l1Entries; ++i) {
      // The table's offset as the format defines it, and as libqcow takes it
      // (every bit below the flags): both are walked.
      const uint64_t l1Entry = be(l1.data() + i * 8, 8);
      const uint64_t aligned = l1Entry & kOffsetBits, raw = l1Entry & kTableBits;
      for (const uint64_t table : {aligned, raw != aligned ? raw : uint64_t{0}}) {
        if (table == 0) continue;
        if (table > fileSize || fileSize - table < cluster) return false;
        if (++tablesRead > 2 * (fileSize / cluster)) return false;  // tables named over and over
        if (!ReadFileAt(path, l2.data(), l2.size(), table)) return false;
        if (!DataClustersInsideFile(l2, fileSize, cluster)) return false;
      }
    }
    return true;
  }

  // The data clusters one L2 table maps, compressed or not, lie inside a
  // file of `fileSize` bytes of clusters of `cluster` bytes.
  static bool DataClustersInsideFile(const std::vector<uint8_t>& l2, uint64_t fileSize, uint64_t cluster) {
    constexpr uint64_t kOffsetBits = 0x00fffffffffffe00ull;
    constexpr uint64_t kCompressed = uint64_t{1} << 62;
    constexpr uint64_t kEntryBits = 0x3ffffffffffffffeull;  // not the flags, not the zero flag
    // Where a compressed entry's offset ends and its sector count begins
    // depends on the cluster size (at least 512 bytes: 9 bits).
    uint64_t clusterBits = 9;
    while (clusterBits < 62 && (uint64_t{1} << clusterBits) < cluster) ++clusterBits;
    const uint64_t offsetBits = 62 - (clusterBits - 8);
    for (uint64_t j = 0; j + 8 <= l2.size(); j += 8) {
      uint64_t entry = 0;
      for (int k = 0; k < 8; ++k) entry = entry << 8 | l2[j + k];
      if ((entry & kCompressed) != 0) {
        // Its first byte, then the 512-byte sectors the entry counts from the
        // one holding it: libqcow copies past its buffer when they lie past
        // the file's end.
        const uint64_t start = entry & ((uint64_t{1} << offsetBits) - 1);
        const uint64_t sectors = ((entry >> offsetBits) & ((uint64_t{1} << (clusterBits - 8)) - 1)) + 1;
        if (start >= fileSize || (start & ~uint64_t{511}) + sectors * 512 > (fileSize + 511) / 512 * 512)
          return false;
        continue;
      }
      // The offset as the format defines it, and as libqcow takes it (every
      // bit below the flags): both must leave a whole cluster.
      for (const uint64_t data : {entry & kOffsetBits, entry & kEntryBits}) {
        if (data != 0 && (data > fileSize || fileSize - data < cluster)) return false;
      }
    }
    return true;
  }

  static bool IsQcowVersion1(const std::string& path) {
    uint8_t header[8] = {};
    return ReadFileHead(path, header, sizeof header) && header[4] == 0 && header[5] == 0 && header[6] == 0 &&
           header[7] == 1;
  }

  std::vector<std::pair<libqcow_file_t*, bool>> chain_;  // child first; opened?
  uint64_t smallestCluster_ = uint64_t{2} << 20;          // of every file in the chain
  MappedReadsMaker mapMaker_;
  std::unique_ptr<MappedReads> map_;  // null: read through libqcow alone
};

}  // namespace

std::unique_ptr<ContainerImage> OpenQcowContainer(const std::string& path, const MappedReadsMaker& mapMaker,
                                                  std::string* why) {
  // The library is loaded now, when a container of its kind is first opened.
  if (!containers::LoadContainerLibrary(containers::ContainerLibrary::Qcow, why)) return nullptr;
  return containers::OpenOrTakeKept<QcowContainer>("QCOW", path, why, mapMaker);
}

}  // namespace tessaly::platform

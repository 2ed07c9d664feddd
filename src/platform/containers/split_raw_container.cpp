// A raw image split into pieces (disk.001, disk.002 ...): the disk is the
// pieces' bytes one after another, as the tool that cut it wrote them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/containers/container_support.h"
#include "platform/containers/idle_containers.h"
#include "platform/containers/split_raw_naming.h"
#include "platform/platform_containers.h"

namespace tessaly::platform {
namespace {

using namespace containers;

// Pieces followed at most (a disk of 2 TB in 1 MB pieces is two million).
constexpr uint64_t kMaxPieces = 4'000'000;

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The pieces that lie one after another from the first, and the highest
// index of any piece of the naming in the folder (0 when none).
struct PieceSet {
  std::vector<std::string> paths;
  uint64_t highest = 0;
};

PieceSet FindPieces(const std::string& first, const SplitNaming& naming) {
  PieceSet set;
  const std::string folder = FolderOf(first);
  for (uint64_t i = 0; i < kMaxPieces; ++i) {
    const std::string name = SplitPieceName(naming, i);
    if (name.empty() || !IsRegularFile(folder + "/" + name)) break;
    set.paths.push_back(folder + "/" + name);
  }
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    uint64_t index = 0;
    if (SplitPieceIndex(naming, it->path().filename().string(), &index) && index > set.highest) set.highest = index;
  }
  return set;
}

class SplitRawContainer final : public ContainerImage {
 public:
  ~SplitRawContainer() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Open(const std::string& path, std::string* why) {
    SplitNaming naming;
    if (!FirstSplitPiece(BaseName(path), &naming)) {
      if (why) *why = "not the first piece of a split raw image: " + path;
      return false;
    }
    const PieceSet set = FindPieces(path, naming);
    if (set.paths.empty()) {
      if (why) *why = "split raw image cannot be opened: " + path;
      return false;
    }
    if (set.highest >= set.paths.size()) {
      if (why)
        *why = "split raw image piece missing: " + SplitPieceName(naming, set.paths.size()) + " (every piece from " +
               SplitPieceName(naming, 0) + " to " + SplitPieceName(naming, set.highest) + " must lie beside " +
               path + ")";
      return false;
    }
    uint64_t start = 0;
    for (const std::string& piece : set.paths) {
      uint64_t size = 0;
      if (!FileSize(piece, &size)) {
        if (why) *why = "split raw image piece cannot be read: " + piece;
        return false;
      }
      pieces_.push_back({piece, start, size});
      start += size;
      facts_.files.push_back(AbsoluteFile(piece));
    }
    facts_.mediaSize = start;
    facts_.segmentCount = static_cast<uint32_t>(pieces_.size());
    return true;
  }

  int64_t Read(void* buffer, uint64_t length, uint64_t offset, std::string* why) override {
    const uint64_t n = ClampToMedia(length, offset, facts_.mediaSize);
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < n) {
      const uint64_t at = offset + done;
      // The last piece that starts at or before `at` (empty pieces skipped).
      size_t lo = 0, hi = pieces_.size();
      while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        (pieces_[mid].start <= at ? lo : hi) = mid;
      }
      const Piece& piece = pieces_[lo];
      const uint64_t inPiece = at - piece.start;
      const uint64_t take = std::min(n - done, piece.size - inPiece);
      if (!Select(lo) || !ReadAllAt(fd_, out + done, take, inPiece)) {
        if (why) *why = "split raw image piece cannot be read: " + piece.path;
        return -1;
      }
      done += take;
    }
    return static_cast<int64_t>(n);
  }

 private:
  struct Piece {
    std::string path;
    uint64_t start;  // of its first byte on the disk
    uint64_t size;
  };

  // One piece is open at a time: a set may have more pieces than a process
  // may open files, and reads go through them in order.
  bool Select(size_t index) {
    if (fd_ >= 0 && open_ == index) return true;
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(pieces_[index].path.c_str(), O_RDONLY | O_CLOEXEC);
    open_ = index;
    return fd_ >= 0;
  }

  std::vector<Piece> pieces_;
  int fd_ = -1;
  size_t open_ = 0;
};

}  // namespace

bool IsSplitRawStart(const std::string& path) {
  SplitNaming naming;
  if (!FirstSplitPiece(BaseName(path), &naming) || !IsRegularFile(path)) return false;
  const PieceSet set = FindPieces(path, naming);
  return set.paths.size() > 1 || set.highest > 0;
}

std::unique_ptr<ContainerImage> OpenSplitRawContainer(const std::string& path, std::string* why) {
  return containers::OpenOrTakeKept<SplitRawContainer>("SPLIT", path, why);
}

}  // namespace tessaly::platform

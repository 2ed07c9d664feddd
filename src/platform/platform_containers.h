// Disk images kept in container files (evidence files and virtual-machine
// disks), read as the disk they hold through the libraries made for them:
// libewf (EWF: E01/Ex01 segment sets), libvmdk (VMDK: descriptor and
// extents), libvhdi (VHD and VHDX) and libqcow (QCOW). The libraries open and
// read files themselves, so they live in the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::platform {

// What a container file records beside its media data. Texts are UTF-8;
// empty when the file records none.
struct ContainerFacts {
  uint64_t mediaSize = 0;       // bytes of the disk it holds
  uint32_t bytesPerSector = 0;  // as recorded; 0 when none is
  // EWF acquisition facts.
  std::string caseNumber;
  std::string evidenceNumber;
  std::string examinerName;
  std::string description;
  std::string notes;
  std::string acquisitionDate;
  std::string storedMd5;  // lower-case hex of the media MD5 the file stores
  uint32_t segmentCount = 0;
  bool damaged = false;  // segments missing or cut short: some reads will fail
  std::string missingSegment;  // the file name of the first segment found missing
  // VHD/VHDX/QCOW/VMDK: the parent (backing) image this one was read over.
  std::string parentPath;
  // Every file the container reads (segments, extents, parents), the first
  // file included; an output must never land on any of them.
  std::vector<std::string> files;
};

// One open container: the media it holds, read at absolute offsets.
// Destroying it closes every file it opened. Not shared between threads.
class ContainerImage {
 public:
  virtual ~ContainerImage() = default;
  // Reads up to `length` bytes of the media at `offset`; the count read
  // (0 at or beyond the end), or -1 with the reason in *why when given.
  virtual int64_t Read(void* buffer, uint64_t length, uint64_t offset, std::string* why) = 0;
  const ContainerFacts& Facts() const { return facts_; }
  // The format and first file it was opened as, for CloseContainer.
  const std::string& ReuseKey() const { return reuseKey_; }
  void SetReuseKey(std::string key) { reuseKey_ = std::move(key); }

 protected:
  ContainerFacts facts_;

 private:
  std::string reuseKey_;
};

// The library's own read of `length` bytes of the media at `offset`: the
// bytes read, or -1 with the reason in *why.
using LibraryRead = std::function<int64_t(uint8_t* out, uint64_t length, uint64_t offset, std::string* why)>;

// Reads of a container's media straight from its files, through the
// engine's own map of the format: the libraries copy every chunk or cluster
// through a cache of their own, one file read each, which costs more than
// the read itself. The library stays the reader of record: whatever the map
// cannot place or check is read through it.
class MappedReads {
 public:
  virtual ~MappedReads() = default;
  // Reads `length` bytes at `offset` of the media with the state of reader
  // `reader` (below the count it was made for; each reader is used by one
  // thread at a time), the rest through `libraryRead`. The bytes read, or -1.
  virtual int64_t Read(size_t reader, uint8_t* out, uint64_t length, uint64_t offset, const LibraryRead& libraryRead,
                       std::string* why) = 0;
};

// What a map is made from, as the library found it.
struct MappedLayout {
  std::vector<std::string> files;  // EWF: the segment files in order; QCOW: the one file
  uint64_t chunkBytes = 0;         // EWF: the chunk size
  uint64_t mediaSize = 0;
  size_t readers = 1;              // readers that may read at once
};

// Makes the map of a container; null when its files are laid out otherwise
// than the map reads (they are then read through the library alone).
using MappedReadsMaker = std::function<std::unique_ptr<MappedReads>(const MappedLayout&)>;

// Each opens the container whose first file is `path`, read-only. A null
// result says why in *why: a missing or damaged segment, a missing parent
// (named), a format the library does not read.
//
// Parent (backing) images and extent files are looked for in the folder of
// the file that names them, by their base name only, so an image cannot make
// the reader open files elsewhere (another disk, a system file).
//
// EWF and QCOW read the media through the map `mapMaker` makes, where it
// makes one (an empty maker: the library alone).
std::unique_ptr<ContainerImage> OpenEwfContainer(const std::string& path, const MappedReadsMaker& mapMaker,
                                                 std::string* why);
std::unique_ptr<ContainerImage> OpenVmdkContainer(const std::string& path, std::string* why);
std::unique_ptr<ContainerImage> OpenVhdContainer(const std::string& path, std::string* why);  // VHD and VHDX
std::unique_ptr<ContainerImage> OpenQcowContainer(const std::string& path, const MappedReadsMaker& mapMaker,
                                                  std::string* why);

// The files a container whose first file is `path` is read from, `path`
// first, each absolute: EWF segments by their names beside it, the parent
// (backing) files its header or descriptor names, followed up the chain, and
// VMDK extents, and the pieces of a split raw image. Told from the files' own bytes and names, without opening
// the container, so a set with a damaged segment or parent is listed whole.
// Parents and extents that do not exist are listed too (an output must not
// create them either).
enum class ContainerKind { Ewf, Vmdk, Vhd, Qcow, SplitRaw };
std::vector<std::string> ContainerFileNames(ContainerKind kind, const std::string& path);

// A raw image cut into pieces, opened from its first piece: the pieces
// beside it, in the order of their names, make one disk.
std::unique_ptr<ContainerImage> OpenSplitRawContainer(const std::string& path, std::string* why);

// Whether `path` is the first piece of a raw image split into pieces
// (disk.001, disk.000, disk.aa ...) with a later piece beside it.
bool IsSplitRawStart(const std::string& path);

// Closes a container. One command or window opens the same image several
// times (to list its partitions, to mount, to save), and an open reads the
// container's tables (those of every segment, for an EWF set): so the last
// few containers closed stay open a short while, and the next open of the
// same image takes one back, unless one of its files changed since.
void CloseContainer(std::unique_ptr<ContainerImage> image);
// Whether closed containers are kept (they are unless told otherwise). A
// file rewritten in place within the clock's granularity keeps its size and
// times, so a process that writes image after image to the same path (the
// fuzz harnesses) turns keeping off.
void SetKeepClosedContainers(bool keep);

}  // namespace tessaly::platform

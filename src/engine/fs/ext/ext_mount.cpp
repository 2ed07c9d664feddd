// Mounting an ext volume: a walk from the root directory over every
// directory it reaches (each once), a node per name, deleted names from the
// slack of directory blocks, and deleted files read through older copies of
// their inodes in the journal where the volume has one.
#include <deque>
#include <map>
#include <set>

#include "engine/device/device_log.h"
#include "engine/fs/ext/ext_crc32c.h"
#include "engine/fs/ext/ext_directory.h"
#include "engine/fs/ext/ext_journal.h"
#include "engine/fs/ext/ext_reader.h"
#include "engine/text/text_convert.h"

namespace tessaly {

namespace {

// Directory blocks one directory may have before the rest is left unread:
// far beyond what a real directory holds (a million entries), short of what
// a damaged size could claim.
constexpr uint64_t kMaxDirectoryBytes = uint64_t{1} << 30;

uint8_t NodeKindOf(const ExtInode& inode, uint8_t entryType, bool deleted) {
  const bool directory = inode.mode != 0 ? inode.IsDirectory() : entryType == ExtTypeDirectory;
  if (deleted) return directory ? DeletedDirectory : DeletedFile;
  return directory ? Directory : File;
}

class ExtMount {
 public:
  ExtMount(MountContext& context, ExtVolume& volume, uint64_t start) : context_(context), volume_(volume), start_(start) {}

  bool Run() {
    const ExtSuper& super = volume_.Super();
    dirBlocksLeft_ = 4 * volume_.ReadableBlocks() + 65536;
    SendProgressRange(context_.progressWindow, super.inodeCount - std::min(super.inodeCount, super.freeInodes));
    if (super.HasJournal() && super.journalInode != 0) {
      journal_.Read(volume_, super.journalInode);
    }
    RecordNode rootNode;
    rootNode.flags = Directory;
    rootNode.recordNumber = kExtRootInode;
    rootNode.recordOffset = start_ + volume_.InodeOffset(kExtRootInode);
    rootNode.linked = 1;
    rootNode.name = u"Root";
    ExtInode root;
    if (volume_.ReadInode(kExtRootInode, root)) SetTimes(rootNode, root);
    root_ = &context_.recordTree.Insert(0, std::move(rootNode));
    queue_.push_back({kExtRootInode, root_->recordOffset, false});
    walked_.insert(kExtRootInode);
    while (!queue_.empty()) {
      if (IsCancelRequested()) return false;
      const Pending dir = queue_.front();
      queue_.pop_front();
      WalkDirectory(dir);
    }
    if (!journal_.Empty()) AddJournalOrphans();
    if (badInodeChecksums_ != 0)
      volume_.Log(std::to_string(badInodeChecksums_) + " inode(s) fail their checksum; read on");
    if (badDirChecksums_ != 0)
      volume_.Log(std::to_string(badDirChecksums_) + " directory block(s) fail their checksum; read on");
    return true;
  }

  RecordNode* Root() const { return root_; }

 private:
  struct Pending {
    uint32_t inode;
    uint64_t inodeOffset;  // absolute offset of the inode bytes the directory is read through
    bool deleted;
  };

  void SetTimes(RecordNode& node, const ExtInode& inode) {
    node.modifyTime = ExtFileTime(inode.mtime, inode.mtimeNs);
    node.accessTime = ExtFileTime(inode.atime, inode.atimeNs);
    node.createTime = inode.hasCrtime ? ExtFileTime(inode.crtime, inode.crtimeNs) : 0;
  }

  bool ReadDirInode(const Pending& dir, ExtInode& inode) {
    if (dir.inodeOffset < start_ || !volume_.ReadInodeAt(dir.inodeOffset - start_, dir.inode, inode)) return false;
    if (!inode.checksumOk && !dir.deleted) ++badInodeChecksums_;
    return true;
  }

  void WalkDirectory(const Pending& dir) {
    ExtInode inode;
    if (!ReadDirInode(dir, inode)) {
      volume_.Log("directory inode " + std::to_string(dir.inode) + " cannot be read");
      return;
    }
    std::vector<ExtDirEntry> entries;
    const ExtSuper& super = volume_.Super();
    if (inode.HasInlineData()) {
      InlineEntries(inode, entries);
    } else {
      std::vector<ExtRun> runs;
      volume_.FileRuns(inode, runs);
      const bool hashed = (inode.flags & kExtIndexFlag) != 0;
      std::vector<uint8_t> block(super.blockSize);
      uint64_t read = 0;
      for (const ExtRun& run : runs) {
        if (run.physical == 0) continue;
        for (uint64_t i = 0; i < run.count && read < kMaxDirectoryBytes; ++i, read += super.blockSize) {
          if (dirBlocksLeft_ == 0) {
            if (!stopped_) volume_.Log("directories name far more blocks than the volume holds; the walk stops there");
            stopped_ = true;
            break;
          }
          --dirBlocksLeft_;
          if (!volume_.ReadBlock(run.physical + i, block.data())) {
            volume_.Log("directory inode " + std::to_string(dir.inode) + ": block " +
                        std::to_string(run.physical + i) + " cannot be read; the rest of its run is left out");
            break;
          }
          const ByteView view(block.data(), block.size());
          const bool indexBlock = hashed && (run.logical + i == 0 || IsExtHashIndexBlock(view, super));
          CheckDirBlock(view, inode, dir.deleted);
          std::string problem;
          if (!ParseExtDirBlock(view, super, !indexBlock, entries, &problem))
            volume_.Log("directory inode " + std::to_string(dir.inode) + ", block " +
                        std::to_string(run.physical + i) + ": " + problem + "; the rest of the block is searched for names");
          JournalEntries(run.physical + i, entries);
        }
      }
    }
    AddEntries(dir, entries);
  }

  // Older copies of a directory block in the journal still name the files
  // deleted from it since (Linux wipes a deleted entry's name in place).
  void JournalEntries(uint64_t block, std::vector<ExtDirEntry>& entries) {
    const std::vector<ExtJournal::Copy>* copies = journal_.CopiesOf(block);
    if (copies == nullptr) return;
    const ExtSuper& super = volume_.Super();
    std::vector<uint8_t> copy(super.blockSize);
    for (auto it = copies->rbegin(); it != copies->rend(); ++it) {
      if (!volume_.ReadBytes(it->offset, copy.data(), super.blockSize)) continue;
      const ByteView view(copy.data(), copy.size());
      std::vector<ExtDirEntry> older;
      // Only a copy that parses whole is taken as this directory's block.
      if (IsExtHashIndexBlock(view, super) || !ParseExtDirBlock(view, super, false, older, nullptr)) continue;
      for (ExtDirEntry& entry : older) {
        entry.deleted = true;
        entry.fromJournal = true;
        entries.push_back(std::move(entry));
      }
    }
  }

  void CheckDirBlock(ByteView block, const ExtInode& inode, bool deleted) {
    const ExtSuper& super = volume_.Super();
    if (!super.HasMetadataCsum() || deleted || block.size() < 12) return;
    const size_t tail = block.size() - 12;
    if (block.U32(tail) != 0 || block.U16(tail + 4) != 12 || block.U8(tail + 7) != 0xDE) return;  // index block
    uint8_t number[8];
    for (int k = 0; k < 4; ++k) {
      number[k] = static_cast<uint8_t>(inode.number >> (8 * k));
      number[4 + k] = static_cast<uint8_t>(inode.generation >> (8 * k));
    }
    uint32_t crc = Crc32cUpdate(super.checksumSeed, number, 8);
    crc = Crc32cUpdate(crc, block.data(), tail);
    if (crc != block.U32(tail + 8)) ++badDirChecksums_;
  }

  // An inline directory: the parent's number, then entries in the rest of
  // i_block and in the "system.data" attribute.
  void InlineEntries(const ExtInode& inode, std::vector<ExtDirEntry>& entries) {
    const ExtSuper& super = volume_.Super();
    ParseExtDirBlock(ByteView(inode.block + 4, 56), super, true, entries, nullptr);
    if (!inode.inlineExtra.empty())
      ParseExtDirBlock(ByteView(inode.inlineExtra.data(), inode.inlineExtra.size()), super, true, entries, nullptr);
  }

  void AddEntries(const Pending& dir, std::vector<ExtDirEntry>& entries) {
    // A deleted name that repeats a live one of the same inode (a rename's
    // leftover) adds nothing.
    std::set<std::pair<std::string, uint32_t>> live;
    for (const ExtDirEntry& e : entries)
      if (!e.deleted) live.insert({e.name, e.inode});
    std::set<std::pair<std::string, uint32_t>> seenDeleted;
    for (const ExtDirEntry& entry : entries) {
      if (entry.name == "." || entry.name == "..") continue;
      if (entry.deleted && (live.count({entry.name, entry.inode}) != 0 || !seenDeleted.insert({entry.name, entry.inode}).second))
        continue;
      AddEntry(dir, entry);
    }
  }

  void AddEntry(const Pending& dir, const ExtDirEntry& entry) {
    RecordNode node;
    node.recordNumber = entry.inode;
    node.name = ExtNameToWide(entry.name);
    ExtInode inode;
    uint64_t inodeOffset = entry.inode != 0 ? volume_.InodeOffset(entry.inode) : 0;
    const bool read = inodeOffset != 0 && volume_.ReadInodeAt(inodeOffset, entry.inode, inode);
    const bool deleted = entry.deleted || dir.deleted;
    // A name from the journal whose inode lives on was renamed or moved, not deleted.
    if (entry.fromJournal && (!read || inode.InUse())) return;
    if (read && !deleted && !inode.checksumOk) ++badInodeChecksums_;
    if (deleted && read && inode.InUse()) {
      // The inode was given to another file since: nothing of it is this name's.
      inodeOffset = 0;
      inode = ExtInode{};
    } else if (deleted && read) {
      // The kernel clears a deleted inode's map on ext3 and ext4; the
      // journal may still hold the inode as it was before.
      const uint64_t copy = journal_.NewestLiveInode(volume_, entry.inode);
      ExtInode old;
      if (copy != 0 && volume_.ReadInodeAt(copy, entry.inode, old)) {
        inode = old;
        inodeOffset = copy;
        recovered_.insert(entry.inode);
      }
    }
    node.flags = NodeKindOf(inode, entry.fileType, deleted);
    node.recordOffset = inodeOffset != 0 ? start_ + inodeOffset : 0;
    if (inodeOffset != 0) {
      SetTimes(node, inode);
      if (inode.IsRegular() || inode.IsSymlink()) node.size = inode.size;
    }
    if (deleted && inodeOffset != 0 && node.size != 0 && !IsDirectoryKind(node.flags) && Overwritten(inode)) {
      volume_.Log("deleted file " + WideToUtf8(node.name) + " (inode " + std::to_string(entry.inode) +
                  "): some of its blocks now belong to live files; those bytes are theirs, not its own");
    }
    if (IsDirectoryKind(node.flags)) {
      ++context_.directoriesFound;
      if (inodeOffset != 0 && walked_.insert(entry.inode).second)
        queue_.push_back({entry.inode, node.recordOffset, deleted});
    } else {
      ++context_.filesFound;
      context_.bytesInFiles += node.size;
    }
    named_.insert(entry.inode);
    context_.recordTree.Insert(dir.inode, std::move(node));
    SendProgressPos(context_.progressWindow, ++nodes_);
  }

  // True when a block of the (deleted) inode's data is marked in use in the
  // current block bitmap: the volume has given it to another file.
  bool Overwritten(const ExtInode& inode) {
    std::vector<ExtRun> runs;
    volume_.FileRuns(inode, runs);
    const ExtSuper& super = volume_.Super();
    uint64_t checks = volume_.ReadableBlocks();  // runs never name more blocks than the volume's
    for (const ExtRun& run : runs) {
      if (run.physical == 0) continue;
      for (uint64_t b = run.physical; b < run.physical + run.count && checks > 0; ++b, --checks) {
        const uint64_t group = (b - super.firstDataBlock) / super.blocksPerGroup;
        const uint64_t bit = (b - super.firstDataBlock) % super.blocksPerGroup;
        const std::vector<uint8_t>* bitmap = Bitmap(group);
        if (bitmap != nullptr && bit / 8 < bitmap->size() && ((*bitmap)[bit / 8] >> (bit % 8) & 1) != 0) return true;
      }
    }
    return false;
  }

  const std::vector<uint8_t>* Bitmap(uint64_t group) {
    auto it = bitmaps_.find(group);
    if (it != bitmaps_.end()) return it->second.empty() ? nullptr : &it->second;
    // A bounded cache: a large volume's bitmaps are read again rather than all kept.
    if (bitmaps_.size() >= 512) bitmaps_.clear();
    std::vector<uint8_t>& bitmap = bitmaps_[group];
    const auto& groups = volume_.Groups();
    if (group >= groups.size() || (groups[group].flags & 0x2) != 0) return nullptr;  // never written: all free
    bitmap.resize(volume_.BlockSize());
    if (!volume_.ReadBlock(groups[group].blockBitmap, bitmap.data())) {
      bitmap.clear();
      return nullptr;
    }
    return &bitmap;
  }

  // Inodes the journal holds live copies of, that are deleted now and were
  // reached by no name: listed under "Extra Found Files" by number.
  void AddJournalOrphans() {
    for (const auto& [number, offset] : journal_.DeletedInodeCopies(volume_)) {
      if (named_.count(number) != 0) continue;
      ExtInode inode;
      if (!volume_.ReadInodeAt(offset, number, inode)) continue;
      if (!inode.IsRegular() && !inode.IsDirectory()) continue;
      RecordNode node;
      node.recordNumber = number;
      node.recordOffset = start_ + offset;
      node.name = ExtNameToWide(std::to_string(number));
      node.flags = inode.IsDirectory() ? DeletedDirectory : DeletedFile;
      SetTimes(node, inode);
      if (inode.IsRegular()) {
        node.size = inode.size;
        ++context_.filesFound;
        context_.bytesInFiles += node.size;
      } else {
        ++context_.directoriesFound;
      }
      // Keyed by no directory: the finishing pass files them under "Extra Found Files".
      context_.recordTree.Insert(0xFFFFFFFF, std::move(node));
    }
  }

  MountContext& context_;
  ExtVolume& volume_;
  uint64_t start_;
  ExtJournal journal_;
  RecordNode* root_ = nullptr;
  std::deque<Pending> queue_;
  std::set<uint32_t> walked_;
  std::set<uint32_t> named_;
  std::set<uint32_t> recovered_;
  std::map<uint64_t, std::vector<uint8_t>> bitmaps_;
  uint64_t nodes_ = 0;
  // Directory blocks one mount reads: each block of a sound volume is read
  // once (and its journal copies); a damaged one naming the same blocks from
  // many directories stops at a few times the volume.
  uint64_t dirBlocksLeft_ = 0;
  bool stopped_ = false;
  uint64_t badInodeChecksums_ = 0;
  uint64_t badDirChecksums_ = 0;
};

}  // namespace

uint64_t ExtFileTime(int64_t seconds, uint32_t nanoseconds) {
  constexpr int64_t kUnixToFileTime = 11644473600;
  if (seconds == 0 && nanoseconds == 0) return 0;
  if (seconds < -kUnixToFileTime) return 0;
  return static_cast<uint64_t>(seconds + kUnixToFileTime) * 10000000u + nanoseconds / 100;
}

std::unique_ptr<ExtVolume> OpenExtVolume(MountContext& context, DeviceHandle& h) {
  const PartitionInfo& p = *context.partition;
  const uint64_t start = p.startOffset;
  MessageSink* log = context.logWindow;
  const std::string where = DeviceLogName(context.device) + ": ";
  auto volume = std::make_unique<ExtVolume>(
      [&h, log, start](void* buffer, uint32_t length, uint64_t offset) -> uint32_t {
        uint64_t at = 0;
        if (!CheckedAdd(start, offset, &at)) return 0;
        return ReadDeviceLogged(h, log, buffer, length, at);
      },
      [log, where](const std::string& line) { Log(log, "warning", where + line, LogWarning); }, p.sizeBytes);
  if (context.extGeometry != nullptr && context.extGeometryStart == start) {
    volume->Open(context.extGeometry);
    return volume;
  }
  if (!volume->Open()) return nullptr;
  context.extGeometry = volume->Geometry();
  context.extGeometryStart = start;
  return volume;
}

MountStatus MountExt(MountContext& context) {
  context.Reset();
  if (context.device == nullptr || context.partition == nullptr) return MountStatus::DeviceNotOpened;
  DeviceHandle handle;
  handle.device = context.device;
  if (!OpenDevice(handle)) {
    LogOpenFailure(context.logWindow, "error", DeviceLogName(context.device), LogError);
    return MountStatus::DeviceNotOpened;
  }
  std::unique_ptr<ExtVolume> volume = OpenExtVolume(context, handle);
  if (volume == nullptr) {
    CloseDevice(handle);
    return MountStatus::NoTree;
  }
  ExtMount mount(context, *volume, context.partition->startOffset);
  const bool completed = mount.Run();
  CloseDevice(handle);
  FinishRecordTree(context, mount.Root());
  return completed ? MountStatus::Done : MountStatus::Cancelled;
}

ExtFileData ReadExtFileData(MountContext& context, DeviceHandle& h, const RecordNode& node) {
  ExtFileData data;
  data.size = node.size;
  const PartitionInfo& p = *context.partition;
  data.volumeStart = p.startOffset;
  if (node.size == 0) return data;
  std::unique_ptr<ExtVolume> volume = OpenExtVolume(context, h);
  ExtInode inode;
  if (volume == nullptr || node.recordOffset < p.startOffset ||
      !volume->ReadInodeAt(node.recordOffset - p.startOffset, static_cast<uint32_t>(node.recordNumber), inode)) {
    data.ok = false;
    data.problem = "the inode cannot be read";
    return data;
  }
  data.blockSize = volume->BlockSize();
  if (volume->InlineBytes(inode, data.inlineBytes)) {
    data.inInode = true;
    return data;
  }
  if (!volume->FileRuns(inode, data.runs)) {
    data.ok = false;
    data.problem = "the inode's block map is damaged";
  }
  return data;
}

}  // namespace tessaly

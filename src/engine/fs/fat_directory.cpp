// Parsing FAT directories into tree nodes: files, live directories (read in
// turn), long-name runs, deleted files and deleted directories. Nested
// directories are handled with an explicit stack of frames, so a chain of
// directories nested arbitrarily deep cannot exhaust the call stack.
#include <deque>

#include "engine/fs/fat_internal.h"
#include "engine/fs/fat_names.h"

namespace tessaly {

namespace {

using fat::EntryClass;
using fat::kEntrySize;

uint32_t FirstCluster(ByteView e) { return uint32_t{e.U16(20)} << 16 | e.U16(26); }

// One directory being parsed: its node, its bytes and the walk position.
struct Frame {
  ClusterNode own;  // the node of a nested directory; the top frame's node is the caller's
  ClusterNode* node = nullptr;
  std::vector<uint8_t> buffer;
  const uint8_t* data = nullptr;
  size_t length = 0;
  size_t pos = 0;
  uint32_t dirCluster = 0;
};

class DirectoryParser {
 public:
  DirectoryParser(MountContext& context, DeviceHandle& h)
      : context_(context), h_(h), fat16_(fat::IsFat16(context)) {}

  void Run(ClusterNode& top, const uint8_t* data, size_t length, uint32_t dirCluster) {
    if (IsCancelRequested()) return;
    Frame& frame = frames_.emplace_back();
    frame.node = &top;
    Start(frame, data, length, dirCluster);
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      if (IsCancelRequested() || f.length - f.pos < kEntrySize) {
        Close();
        continue;
      }
      Step(f);
    }
  }

 private:
  static void Start(Frame& f, const uint8_t* data, size_t length, uint32_t dirCluster) {
    f.data = data;
    f.length = data == nullptr ? 0 : length;
    f.dirCluster = dirCluster;
    // A subdirectory begins with its "." and ".." entries.
    f.pos = f.length > 0 && data[0] == '.' ? 2 * kEntrySize : 0;
    if (f.pos > f.length) f.pos = f.length;
  }

  // Ends the innermost frame; a nested directory joins its parent's children.
  void Close() {
    if (frames_.size() > 1) {
      Frame& f = frames_.back();
      ClusterNode* parent = frames_[frames_.size() - 2].node;
      const uint32_t key = f.own.firstCluster;
      Attach(*parent, key, std::move(f.own));
    }
    frames_.pop_back();
  }

  ClusterNode& Attach(ClusterNode& parent, uint32_t key, ClusterNode&& node) {
    ClusterNode& stored = context_.clusterTree.Insert(key, std::move(node));
    AppendChild(parent, stored);
    return stored;
  }

  // Parses `buffer` as the contents of `node` before `node` joins the
  // innermost directory.
  void Descend(ClusterNode&& node, std::vector<uint8_t>&& buffer, uint32_t dirCluster) {
    Frame& f = frames_.emplace_back();
    f.own = std::move(node);
    f.node = &f.own;
    f.buffer = std::move(buffer);
    Start(f, f.buffer.data(), f.buffer.size(), dirCluster);
  }

  void Step(Frame& f) {
    ByteView e(f.data + f.pos, kEntrySize);
    f.pos += kEntrySize;
    if (e.AllZero(0, 16)) return;
    const bool deleted = e.U8(0) == fat::kDeletedMark;
    const EntryClass kind = fat::ClassifyEntry(e.U8(11));
    if (kind == EntryClass::LongName) {
      if (deleted || (e.U8(0) & 0x40) != 0) LongNameRun(f, e, deleted);
      return;
    }
    if (kind == EntryClass::File) AddFile(f, e, {}, deleted);
    if (kind == EntryClass::Directory) AddDirectory(f, e, {}, deleted);
  }

  // A run of long-name entries names the short entry that follows it; the
  // run's mode (deleted or live) decides what that entry becomes.
  void LongNameRun(Frame& f, ByteView first, bool deleted) {
    std::vector<std::u16string> pieces{fat::LongNamePiece(first)};
    while (f.length - f.pos >= kEntrySize && f.data[f.pos + 11] == fat::kLongNameAttribute) {
      pieces.push_back(fat::LongNamePiece(ByteView(f.data + f.pos, kEntrySize)));
      f.pos += kEntrySize;
    }
    if (f.length - f.pos < kEntrySize) return;
    ByteView e(f.data + f.pos, kEntrySize);
    f.pos += kEntrySize;
    if (e.AllZero(0, 16)) return;
    std::u16string name;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) name += *it;
    const EntryClass kind = fat::ClassifyEntry(e.U8(11));
    if (kind == EntryClass::File) AddFile(f, e, std::move(name), deleted);
    if (kind == EntryClass::Directory) AddDirectory(f, e, std::move(name), deleted);
  }

  ClusterNode MakeNode(const Frame& f, ByteView e, std::u16string&& name, uint8_t kind) {
    ClusterNode node;
    node.flags = kind;
    node.parentCluster = f.dirCluster;
    node.firstCluster = FirstCluster(e);
    node.createTime = e.U16(14);
    node.createDate = e.U16(16);
    node.accessDate = e.U16(18);
    node.modifyTime = e.U16(22);
    node.modifyDate = e.U16(24);
    node.size = e.U32(28);
    if (name.empty()) {
      node.name = fat::ShortName(e);
    } else {
      node.name = std::move(name);
      node.shortName = fat::ShortNameBytes(e);
    }
    return node;
  }

  void Counted(uint64_t& counter) {
    ++counter;
    SendProgressPos(context_.progressWindow, context_.filesFound + context_.directoriesFound);
  }

  void AddFile(Frame& f, ByteView e, std::u16string&& name, bool deleted) {
    ClusterNode node = MakeNode(f, e, std::move(name), deleted ? DeletedFile : File);
    const uint32_t key = node.firstCluster;
    Attach(*f.node, key, std::move(node));
    Counted(context_.filesFound);
  }

  void AddDirectory(Frame& f, ByteView e, std::u16string&& name, bool deleted) {
    if (deleted) {
      AddDeletedDirectory(f, e, std::move(name));
    } else {
      AddLiveDirectory(f, e, std::move(name));
    }
  }

  void AddLiveDirectory(Frame& f, ByteView e, std::u16string&& name) {
    ClusterNode node = MakeNode(f, e, std::move(name), Directory);
    Counted(context_.directoriesFound);
    const uint32_t c = node.firstCluster;
    if (context_.partition->origin == OriginFatDirs) {
      // No FAT: only the directory's first cluster is read, once per mount.
      const uint64_t offset = FatClusterOffset(*context_.partition, c);
      if (c >= 2 && offset != UINT64_MAX && context_.visited.insert(offset).second) {
        std::vector<uint8_t> buffer(context_.partition->clusterSize);
        fat::ReadLogged(context_, h_, buffer.data(), static_cast<uint32_t>(buffer.size()), offset);
        Descend(std::move(node), std::move(buffer), c);
        return;
      }
    } else {
      ClusterChain chain = fat::DirectoryChain(context_, h_, c);
      if (!chain.empty()) {
        Descend(std::move(node), fat::ReadChain(context_, h_, chain), c);
        return;
      }
    }
    Attach(*f.node, c, std::move(node));
  }

  // A deleted directory is listed only when a candidate first cluster still
  // holds a directory that begins with "." and "..".
  void AddDeletedDirectory(Frame& f, ByteView e, std::u16string&& name) {
    const uint32_t lo = e.U16(26), hi = e.U16(20);
    const bool loop = !fat16_ && context_.fatLoopOption == 1;
    const uint32_t count = context_.fatEntryCount;
    std::vector<uint8_t> cluster(context_.partition->clusterSize);
    bool taken = false;
    uint32_t c = 0;
    if (fat16_) {
      c = lo;
      taken = Candidate(c, cluster) && IsDotCluster(cluster);
      if (taken) MarkVisited(c);
    } else {
      // Some systems clear the high word on delete: with the loop option every
      // high word the FAT can hold is tried.
      const uint32_t rounds = hi != 0 || !loop ? 1 : count / 65536 + 1;
      for (uint32_t i = 0; i < rounds && !taken && !IsCancelRequested(); ++i) {
        c = hi != 0 || !loop ? (hi << 16 | lo) : (i << 16 | lo);
        if (c >= 2 && c < count && hi == 0 && FatEntry(context_, h_, c) != 0) continue;  // reused
        if (!Candidate(c, cluster)) continue;
        ByteView view(cluster.data(), cluster.size());
        if (!IsDotCluster(cluster) || view.U16(26) != lo) continue;
        MarkVisited(c);
        if (hi != 0 || f.dirCluster == 2) {
          taken = true;
        } else {
          const uint32_t dotdot = uint32_t{view.U16(32 + 20)} << 16 | view.U16(32 + 26);
          taken = dotdot == 0 || dotdot == f.dirCluster;
        }
      }
    }
    if (!taken) return;

    ClusterNode node = MakeNode(f, e, std::move(name), DeletedDirectory);
    node.firstCluster = c;
    Counted(context_.directoriesFound);
    if (!IsCancelRequested()) {
      Descend(std::move(node), std::move(cluster), c);
    } else {
      Attach(*f.node, c, std::move(node));
    }
  }

  // Reads candidate cluster `c`. A cluster outside the table or already read
  // as a directory in this mount is refused, which also keeps a deleted entry
  // that points at its own directory from being read again and again. Only an
  // accepted candidate is marked read, so a rejected one cannot cut short the
  // chain of a live directory that uses the cluster now.
  bool Candidate(uint32_t c, std::vector<uint8_t>& cluster) {
    if (c < 2 || c >= context_.fatEntryCount) return false;
    const uint64_t offset = FatClusterOffset(*context_.partition, c);
    if (offset == UINT64_MAX || context_.visited.count(offset) != 0) return false;
    fat::ReadLogged(context_, h_, cluster.data(), static_cast<uint32_t>(cluster.size()), offset);
    return true;
  }

  void MarkVisited(uint32_t c) { context_.visited.insert(FatClusterOffset(*context_.partition, c)); }

  static bool IsDotCluster(const std::vector<uint8_t>& cluster) {
    ByteView view(cluster.data(), cluster.size());
    return view.U8(0) == '.' && view.Matches(32, "..");
  }

  MountContext& context_;
  DeviceHandle& h_;
  const bool fat16_;
  std::deque<Frame> frames_;
};

}  // namespace

void ParseDirectory(MountContext& context, DeviceHandle& h, ClusterNode& directory, const uint8_t* buffer,
                    size_t length, uint32_t dirCluster) {
  if (context.partition == nullptr || context.partition->clusterSize == 0 ||
      context.partition->clusterSize > kFatDirectoryLimit)
    return;
  DirectoryParser(context, h).Run(directory, buffer, length, dirCluster);
}

}  // namespace tessaly

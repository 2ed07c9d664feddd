// `tessaly ls DEVICE PART [PATH] [-r] [--fat-loop] [filter options]`: mounts
// PART and lists the children of PATH (default: the two top folders); -r
// walks down.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <unordered_set>

#include "cli/commands.h"
#include "cli/device_argument.h"
#include "cli/filter_options.h"
#include "cli/output.h"
#include "cli/partition_argument.h"
#include "cli/progress_bar.h"
#include "cli/tree_path.h"
#include "engine/fs/mount.h"
#include "engine/text/date_text.h"
#include "engine/text/size_text.h"
#include "platform/platform_output.h"

namespace tessaly::cli {
namespace {

struct LsArgs {
  std::string device;
  std::string part;
  std::string path;
  bool recursive = false;
  bool fatLoop = false;
  FilterArgs filter;
};

const char* KindName(uint8_t kind) {
  switch (kind) {
    case File: return "File";
    case DeletedFile: return "DeletedFile";
    case Directory: return "Directory";
    case DeletedDirectory: return "DeletedDirectory";
    default: return "OtherRecord";
  }
}

// The kind column of the text output; deleted entries say so.
const char* KindText(uint8_t kind) {
  switch (kind) {
    case File: return "file";
    case DeletedFile: return "deleted file";
    case Directory: return "folder";
    case DeletedDirectory: return "deleted folder";
    default: return "other";
  }
}

// One listed entry with the texts the file list shows for it.
struct Row {
  std::string path;
  std::string name;
  uint8_t kind = 0;
  uint64_t size = 0;
  std::string created, modified, accessed;
  uint64_t id = 0;
};

// FAT and exFAT entries show creation and modification date and time; the
// access column stays empty.
void FillTimes(const ClusterNode& node, Row& row) {
  row.created = DosDateTimeText(node.createDate, node.createTime);
  row.modified = DosDateTimeText(node.modifyDate, node.modifyTime);
}
void FillTimes(const RecordNode& node, Row& row) {
  row.created = FileTimeText(node.createTime);
  row.modified = FileTimeText(node.modifyTime);
  row.accessed = FileTimeText(node.accessTime);
}

// Names come from the disk: control characters (C0, DEL, C1) are shown as
// "?" so that no name can move the cursor or recolour the terminal.
std::string Printable(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x20 || b == 0x7F) {
      out += '?';
    } else if (b == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      out += '?';
      ++i;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

// Prints rows as they come (JSON) or aligned once all are known (text).
class Listing {
 public:
  Listing(bool json, bool colour) : json_(json), colour_(colour) {}

  void Add(Row row) {
    if (json_) {
      PrintJsonLine(Json{{"path", row.path},
                         {"name", row.name},
                         {"kind", KindName(row.kind)},
                         {"size", row.size},
                         {"created", row.created},
                         {"modified", row.modified},
                         {"accessed", row.accessed},
                         {"id", row.id}});
    } else {
      rows_.push_back(std::move(row));
    }
  }

  void Print() const {
    if (json_ || rows_.empty()) return;
    std::vector<std::vector<std::string>> cells;
    cells.push_back({"KIND", "SIZE", "CREATED", "MODIFIED", "ACCESSED", "ID", "PATH"});
    for (const Row& r : rows_)
      cells.push_back({KindText(r.kind), SizeText(r.size), r.created, r.modified, r.accessed, std::to_string(r.id),
                       Printable(r.path)});
    std::vector<size_t> widths(cells.front().size(), 0);
    for (const auto& line : cells)
      for (size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(line[i]));
    for (size_t n = 0; n < cells.size(); ++n) {
      std::string text;
      for (size_t i = 0; i < cells[n].size(); ++i) {
        text += cells[n][i];
        if (i + 1 < cells[n].size()) text += std::string(widths[i] - DisplayWidth(cells[n][i]) + 2, ' ');
      }
      const bool red = colour_ && n > 0 && (rows_[n - 1].kind == DeletedFile || rows_[n - 1].kind == DeletedDirectory);
      std::printf(red ? "\033[31m%s\033[0m\n" : "%s\n", text.c_str());
    }
  }

 private:
  bool json_;
  bool colour_;
  std::vector<Row> rows_;
};

template <typename Key, typename Node>
class TreeLister {
 public:
  TreeLister(FileTree<Key, Node>& tree, uint32_t generation, bool recursive, Listing& out)
      : tree_(tree), ids_(tree), generation_(generation), recursive_(recursive), out_(out) {}

  // Top folders are always listed, as the tree pane always shows them.
  void ListTopFolders() {
    for (PathEntry<Node>& top : TopFolders(tree_)) {
      Emit(top);
      if (recursive_) ListChildren(top);
    }
  }

  // Children of a folder (all of them below it with -r); a file stands for
  // itself.
  void ListEntry(const PathEntry<Node>& entry) {
    if (entry.node->IsDirectory() || entry.node == tree_.Root() || entry.node == tree_.ExtraFound()) {
      ListChildren(entry);
    } else if (Shown(*entry.node)) {
      Emit(entry);
    }
  }

 private:
  bool Shown(const Node& node) const { return node.filterMark == generation_; }

  void Emit(const PathEntry<Node>& entry) {
    const Node& node = *entry.node;
    Row row;
    row.path = entry.path;
    row.name = WideToUtf8(node.name);
    row.kind = node.Kind();
    row.size = node.size;
    FillTimes(node, row);
    row.id = ids_.IdOf(&node);
    out_.Add(std::move(row));
  }

  // Depth first, each entry before what lies below it, in child order.
  // Iterative; a folder reached twice (only in a damaged tree) is walked once.
  void ListChildren(const PathEntry<Node>& folder) {
    struct Frame {
      Node* dir;
      std::string path;
      size_t next;
    };
    if (!walked_.insert(folder.node).second) return;
    std::vector<Frame> stack{{folder.node, folder.path, 0}};
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next >= frame.dir->children.size()) {
        stack.pop_back();
        continue;
      }
      Node* child = frame.dir->children[frame.next++];
      if (child == nullptr || !Shown(*child)) continue;
      PathEntry<Node> entry{child, ChildPath(frame.path, child->name)};
      Emit(entry);
      if (recursive_ && child->IsDirectory() && walked_.insert(child).second)
        stack.push_back({child, std::move(entry.path), 0});
    }
  }

  FileTree<Key, Node>& tree_;
  NodeIds<Key, Node> ids_;
  uint32_t generation_;
  bool recursive_;
  Listing& out_;
  std::unordered_set<const Node*> walked_;
};

template <typename Key, typename Node>
int ListTree(Cli& cli, FileTree<Key, Node>& tree, const LsArgs& args, uint32_t generation, Listing& listing) {
  TreeLister<Key, Node> lister(tree, generation, args.recursive, listing);
  if (args.path.empty()) {
    lister.ListTopFolders();
    return ExitDone;
  }
  const std::vector<PathEntry<Node>> matches = FindPath(tree, args.path);
  if (matches.empty()) return cli.Fail(ExitFailed, "PATH not found: " + args.path);
  for (const PathEntry<Node>& match : matches) lister.ListEntry(match);
  return ExitDone;
}

int RunLs(Cli& cli, const LsArgs& args) {
  OpenedDevice opened;
  if (int status = OpenDeviceArgument(cli, args.device, opened); status != ExitDone) return status;
  PartitionInfo* partition = nullptr;
  if (int status = ResolvePartitionArgument(cli, *opened.device, args.part, &partition); status != ExitDone)
    return status;
  FilterSettings settings;
  if (int status = BuildFilterSettings(cli, args.filter, partition->fsName, &settings); status != ExitDone)
    return status;

  ProgressBar bar(!cli.options.quiet && platform::IsTerminal(platform::kStandardError));
  auto context = std::make_unique<MountContext>();
  context->device = opened.device;
  context->partition = partition;
  context->logWindow = &cli.log;
  context->progressWindow = &bar;
  context->fatLoopOption = args.fatLoop ? 1 : 0;
  CancelRequested = 0;
  std::string reason;
  const MountStatus status = MountPartition(*context, &reason);
  bar.Finish();
  if (status == MountStatus::Cancelled || IsCancelRequested())
    return cli.Fail(ExitCancelled, "cancelled: " + partition->name + " was not listed");
  if (status != MountStatus::Done) return cli.Fail(ExitFailed, "cannot mount " + partition->name + ": " + reason);
  ApplyFilter(*context, partition->fsName, settings);

  Listing listing(cli.options.json, platform::IsTerminal(platform::kStandardOutput));
  const uint32_t generation = static_cast<uint32_t>(settings.generation);
  const int result = UsesRecordTree(partition->fsName)
                         ? ListTree(cli, context->recordTree, args, generation, listing)
                         : ListTree(cli, context->clusterTree, args, generation, listing);
  listing.Print();
  return result;
}

}  // namespace

Command AddLsCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("ls", "mount PART and list the children of PATH");
  auto args = std::make_shared<LsArgs>();
  sub->add_option("DEVICE", args->device, "image file, block device, disk:N or raid")->required();
  sub->add_option("PART", args->part, "partition name or #N")->required();
  sub->add_option("PATH", args->path, "folder in the tree, e.g. Root/docs (default: both top folders)");
  sub->add_flag("-r,--recursive", args->recursive, "list everything below PATH");
  sub->add_flag("--fat-loop", args->fatLoop, "FAT32: follow deleted directories in detail (loop processing)");
  AddFilterOptions(*sub, args->filter);
  return {sub, [&cli, args] { return RunLs(cli, *args); }, &args->device};
}

}  // namespace tessaly::cli

// `tessaly ls DEVICE PART [PATH] [-r] [--fat-loop] [filter options]`: mounts
// PART and lists the children of PATH (default: the two top folders); -r
// walks down.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <unordered_set>

#include "cli/commands.h"
#include "cli/filter_options.h"
#include "cli/output.h"
#include "cli/mount_argument.h"
#include "engine/fs/node_path.h"
#include "engine/text/text_convert.h"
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
                         {"kind", NodeKindName(row.kind)},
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

// Lists entries of a mounted volume depth first, each entry before what lies
// below it, in child order. One path buffer is reused for the whole walk.
class VolumeLister {
 public:
  VolumeLister(MountedVolume& volume, bool recursive, Listing& out)
      : volume_(volume), recursive_(recursive), out_(out) {}

  // Top folders are always listed, as the tree pane always shows them.
  void ListTopFolders() {
    for (const NodeAtPath& top : TopFolderPaths(volume_)) {
      Emit(top.node, top.path);
      if (recursive_) ListChildren(top);
    }
  }

  // Children of a folder (all of them below it with -r); a file stands for
  // itself.
  void ListEntry(const NodeAtPath& entry) {
    if (entry.node.IsDirectory() || IsTopFolder(volume_, entry.node)) {
      ListChildren(entry);
    } else if (IsShown(volume_, entry.node)) {
      Emit(entry.node, entry.path);
    }
  }

 private:
  void Emit(NodeRef node, const std::string& path) {
    Row row;
    row.path = path;
    row.name = WideToUtf8(node.Name());
    row.kind = node.Kind();
    row.size = node.Size();
    row.created = NodeTimeText(node, NodeTime::Created);
    row.modified = NodeTimeText(node, NodeTime::Modified);
    row.accessed = NodeTimeText(node, NodeTime::Accessed);
    row.id = NodeId(volume_, node);
    out_.Add(std::move(row));
  }

  // Iterative; a folder reached twice (only in a damaged tree) is walked once.
  void ListChildren(const NodeAtPath& folder) {
    struct Frame {
      NodeRef dir;
      size_t pathLength;  // the folder's path is path_[0, pathLength)
      size_t next;
    };
    if (!walked_.insert(folder.node).second) return;
    path_ = folder.path;
    std::vector<Frame> stack{{folder.node, path_.size(), 0}};
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next >= frame.dir.ChildCount()) {
        stack.pop_back();
        continue;
      }
      const NodeRef child = frame.dir.Child(frame.next++);
      if (!IsShown(volume_, child)) continue;
      path_.resize(frame.pathLength);
      AppendPathName(path_, child.Name());
      Emit(child, path_);
      if (recursive_ && child.IsDirectory() && walked_.insert(child).second)
        stack.push_back({child, path_.size(), 0});
    }
  }

  MountedVolume& volume_;
  bool recursive_;
  Listing& out_;
  std::string path_;
  std::unordered_set<NodeRef, NodeRefHash> walked_;
};

int RunLs(Cli& cli, const LsArgs& args) {
  MountedArgument m;
  if (int status = OpenPartitionArgument(cli, args.device, args.part, m); status != ExitDone) return status;
  FilterSettings settings;
  if (int status = BuildFilterSettings(cli, args.filter, *m.partition, &settings); status != ExitDone) return status;
  if (int status = MountPartitionArgument(cli, args.fatLoop, "cancelled: " + m.partition->name + " was not listed", m);
      status != ExitDone)
    return status;
  MountedVolume& volume = *m.volume;
  ApplyFilter(volume, settings);

  Listing listing(cli.options.json, platform::IsTerminal(platform::kStandardOutput));
  VolumeLister lister(volume, args.recursive, listing);
  int result = ExitDone;
  if (args.path.empty()) {
    lister.ListTopFolders();
  } else {
    const std::vector<NodeAtPath> matches = FindPath(volume, args.path);
    if (matches.empty()) {
      result = cli.Fail(ExitFailed, "PATH not found: " + args.path);
    } else {
      for (const NodeAtPath& match : matches) lister.ListEntry(match);
    }
  }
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

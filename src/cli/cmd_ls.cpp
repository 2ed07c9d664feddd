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
#include "engine/text/display_text.h"
#include "cli/mount_argument.h"
#include "engine/fs/node_path.h"
#include "engine/text/text_convert.h"
#include "engine/text/size_text.h"
#include "engine/output/output_target.h"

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

// Appends `text` as a JSON string (quotes included), escaped as JSON wants.
void AppendJsonString(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Prints one row per entry. JSON rows go out as they come. Text is aligned:
// the walk runs twice, first only measuring the columns, then printing, so
// a listing of any length holds no rows in memory.
class Listing {
 public:
  Listing(MountedVolume& volume, bool json, bool colour, bool human)
      : volume_(volume), json_(json), colour_(colour), human_(human) {
    for (size_t i = 0; i < kColumns; ++i) widths_[i] = DisplayWidth(kHeader[i]);
  }

  // Text only: true while the first walk measures the columns.
  bool NeedsTwoWalks() const { return !json_; }
  void StartPrinting() {
    measuring_ = false;
    for (size_t i = 0; i < kColumns; ++i) cells_[i] = kHeader[i];
    PrintCells(false);
  }

  void Add(NodeRef node, const std::string& path) {
    const uint64_t id = NodeId(volume_, node);
    if (json_) {
      AddJson(node, path, id);
      return;
    }
    cells_[0] = KindText(node.Kind());
    cells_[1] = human_ ? SizeText(node.Size()) : std::to_string(node.Size());
    cells_[2] = TimeCell(node, NodeTime::Created);
    cells_[3] = TimeCell(node, NodeTime::Modified);
    cells_[4] = TimeCell(node, NodeTime::Accessed);
    cells_[5] = std::to_string(id);
    if (measuring_) {
      // The path is the last column: it sets no width.
      for (size_t i = 0; i + 1 < kColumns; ++i) widths_[i] = std::max(widths_[i], DisplayWidth(cells_[i]));
      return;
    }
    cells_[6] = DisplayText(path) + CarvedNote(node);
    PrintCells(colour_ && node.IsDeleted());
  }

  // False while the first walk measures the columns: it needs no paths.
  bool NeedsPaths() const { return json_ || !measuring_; }

 private:
  static constexpr size_t kColumns = 7;
  static constexpr const char* kHeader[kColumns] = {"KIND", "SIZE", "CREATED", "MODIFIED", "ACCESSED", "ID", "PATH"};

  // A time the entry does not have is shown as "-".
  static std::string TimeCell(NodeRef node, NodeTime which) {
    if (!NodeTimeIsSet(node, which)) return "-";
    std::string text = NodeTimeText(node, which);
    return text.empty() ? std::string("-") : text;
  }

  // JSON carries the time in ISO 8601 (with its UTC offset where it has one),
  // empty for a time the entry does not have.
  static std::string JsonTime(NodeRef node, NodeTime which) {
    return NodeTimeIsSet(node, which) ? NodeTimeIso(node, which) : std::string();
  }

  void PrintCells(bool red) {
    line_.clear();
    if (red) line_ += "\033[31m";
    for (size_t i = 0; i < kColumns; ++i) {
      line_ += cells_[i];
      if (i + 1 < kColumns) line_.append(widths_[i] - std::min(widths_[i], DisplayWidth(cells_[i])) + 2, ' ');
    }
    if (red) line_ += "\033[0m";
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), stdout);
  }

  // After a carved file's path: its offset on the device, and whether its
  // size came from its structure or runs to the next hit.
  static std::string CarvedNote(NodeRef node) {
    const CarvedNode* carved = node.Carved();
    if (carved == nullptr || carved->IsDirectory()) return {};
    return "  (offset " + std::to_string(carved->offset) +
           (carved->sizeFromStructure ? ", size from its structure)" : ", runs to the next hit)");
  }

  void AddJson(NodeRef node, const std::string& path, uint64_t id) {
    line_.assign("{\"path\":");
    AppendJsonString(line_, path);
    line_ += ",\"name\":";
    AppendJsonString(line_, WideToUtf8(node.Name()));
    line_ += ",\"kind\":\"";
    line_ += NodeKindName(node.Kind());
    line_ += "\",\"size\":";
    line_ += std::to_string(node.Size());
    line_ += ",\"created\":";
    AppendJsonString(line_, JsonTime(node, NodeTime::Created));
    line_ += ",\"modified\":";
    AppendJsonString(line_, JsonTime(node, NodeTime::Modified));
    line_ += ",\"accessed\":";
    AppendJsonString(line_, JsonTime(node, NodeTime::Accessed));
    line_ += ",\"id\":";
    line_ += std::to_string(id);
    // A carved file names where it starts on the device and whether its
    // size was read from its own structure.
    if (const CarvedNode* carved = node.Carved(); carved != nullptr && !carved->IsDirectory()) {
      line_ += ",\"offset\":" + std::to_string(carved->offset);
      line_ += carved->sizeFromStructure ? ",\"sizeFromStructure\":true" : ",\"sizeFromStructure\":false";
    }
    // A named NTFS stream, listed as "name:stream", names its stream.
    if (const RecordNode* record = node.Record(); record != nullptr && record->IsNamedStream()) {
      line_ += ",\"stream\":";
      AppendJsonString(line_, WideToUtf8(record->StreamName()));
    }
    line_ += "}\n";
    std::fwrite(line_.data(), 1, line_.size(), stdout);
  }

  MountedVolume& volume_;
  bool json_;
  bool colour_;
  bool human_;
  bool measuring_ = true;
  size_t widths_[kColumns] = {};
  std::string cells_[kColumns];
  std::string line_;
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
  void Emit(NodeRef node, const std::string& path) { out_.Add(node, path); }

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
      if (out_.NeedsPaths()) AppendPathName(path_, child.Name());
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

  Listing listing(volume, cli.options.json, IsTerminal(StandardStream::Output), cli.options.human);
  std::vector<NodeAtPath> matches;
  if (!args.path.empty()) {
    matches = FindPath(volume, args.path);
    if (matches.empty()) return cli.Fail(ExitFailed, "PATH not found: " + args.path);
  }
  const int walks = listing.NeedsTwoWalks() ? 2 : 1;
  for (int walk = 0; walk < walks; ++walk) {
    if (walk == 1) listing.StartPrinting();
    VolumeLister lister(volume, args.recursive, listing);
    if (args.path.empty()) {
      lister.ListTopFolders();
    } else {
      for (const NodeAtPath& match : matches) lister.ListEntry(match);
    }
  }
  std::fflush(stdout);
  return ExitDone;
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

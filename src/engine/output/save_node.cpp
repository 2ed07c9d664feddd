// The save walk: iterative (an explicit stack), so a deep or damaged tree
// cannot exhaust the stack; folders get their times after their contents.
// Folders are walked through open descriptors from the target down, each
// opened without following a link, so no name on the target can lead the
// saved files elsewhere.
#include "engine/output/save_node.h"

#include <set>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/output/data_copy.h"
#include "engine/output/file_data_plan.h"
#include "engine/output/file_times.h"
#include "engine/output/target_file.h"
#include "engine/output/target_name.h"
#include "engine/util/bytes.h"
#include "platform/platform_file.h"
#include "engine/output/output_target.h"
#include "engine/util/limits.h"
#include "platform/platform_output.h"
#include "platform/platform_output_place.h"
#include "platform/platform_times.h"

namespace tessaly {

namespace {

// What differs between the three tree forms.
struct ClusterForm {
  using Node = ClusterNode;
  static bool IsFolder(const Node& n) { return n.IsDirectory(); }
  static bool IsFile(const Node& n) { return n.Kind() == File || n.Kind() == DeletedFile; }
  static bool CountedOnly(const Node&) { return false; }
  static FilePlan Plan(MountContext& c, DeviceHandle& h, const Node& n, uint8_t options) {
    return PlanClusterFile(c, h, n, (options & SaveFollowChains) != 0);
  }
  static bool HasTimes() { return true; }
  static NodeTimes Times(const Node& n) { return TimesOf(n); }
};

struct RecordForm {
  using Node = RecordNode;
  static bool IsFolder(const Node& n) { return n.IsDirectory(); }
  // Kind 5 (OtherRecord) is not saved.
  static bool IsFile(const Node& n) { return n.Kind() == File || n.Kind() == DeletedFile; }
  // Counted by TotalBytes as a file, but never saved.
  static bool CountedOnly(const Node& n) { return n.Kind() == OtherRecord; }
  static FilePlan Plan(MountContext& c, DeviceHandle& h, const Node& n, uint8_t) { return PlanRecordFile(c, h, n); }
  static bool HasTimes() { return true; }
  static NodeTimes Times(const Node& n) { return TimesOf(n); }
};

struct CarvedForm {
  using Node = CarvedNode;
  static bool IsFolder(const Node& n) { return n.kind == CarvedFolder; }
  static bool IsFile(const Node& n) { return n.kind == CarvedFile; }
  static bool CountedOnly(const Node& n) { return n.kind == 5; }
  static FilePlan Plan(MountContext&, DeviceHandle&, const Node& n, uint8_t) { return PlanCarvedFile(n); }
  static bool HasTimes() { return false; }
  static NodeTimes Times(const Node&) { return {}; }
};

// Adds a file's bytes to BytesSaved as they are copied, and the rest of its
// size when it is done, so the total is the sum of the sizes handled.
class BytesCounter {
 public:
  explicit BytesCounter(uint64_t size) : size_(size) {}
  void Reach(uint64_t done) {
    if (done > size_) done = size_;
    if (done > added_) {
      BytesSaved.fetch_add(done - added_, std::memory_order_relaxed);
      added_ = done;
    }
  }
  void Complete() { Reach(size_); }

 private:
  uint64_t size_;
  uint64_t added_ = 0;
};

void ApplyTimes(int handle, const NodeTimes& times) {
  if (times.modify.valid || times.access.valid) platform::SetHandleTimes(handle, times.modify, times.access);
}

template <typename Form>
class SaveWalk {
 public:
  using Node = typename Form::Node;

  SaveWalk(MountContext& context, DeviceHandle& h, uint8_t options, uint32_t generation, SaveReport& report)
      : context_(context), h_(h), options_(options), generation_(generation), report_(report),
        sources_(SourcePaths(*context.device)) {}

  // `targetHandle`: the open target folder (-1 when it could not be opened:
  // then every item fails with its path).
  void Run(const Node& top, int targetHandle, const std::string& target) {
    Visit(top, targetHandle, target);
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.next < frame.node->children.size() && !IsCancelRequested()) {
        const Node* child = frame.node->children[frame.next++];
        const std::string folder = frame.folder;  // Visit may grow the stack
        const int handle = frame.handle;
        if (child != nullptr) Visit(*child, handle, folder);
        continue;
      }
      // Contents written: now the folder's own times.
      if (frame.created && Form::HasTimes()) {
        const NodeTimes times = Form::Times(*frame.node);
        if (times.modify.valid || times.access.valid) platform::SetHandleTimes(frame.handle, times.modify, times.access);
      }
      platform::CloseFolder(frame.handle);
      stack_.pop_back();
    }
    if (IsCancelRequested()) report_.cancelled = true;
  }

 private:
  struct Frame {
    const Node* node;
    std::string folder;
    int handle;
    size_t next;
    bool created;
  };

  void Visit(const Node& node, int folderHandle, const std::string& target) {
    if (IsCancelRequested() || node.filterMark != generation_) return;
    if (Form::IsFolder(node)) {
      VisitFolder(node, folderHandle, target);
    } else if (Form::IsFile(node)) {
      SaveFile(node, folderHandle, target);
    } else if (Form::CountedOnly(node)) {
      // Not saved, but its size is in the total the progress display uses.
      BytesSaved.fetch_add(node.size, std::memory_order_relaxed);
    }
  }

  void VisitFolder(const Node& node, int parentHandle, const std::string& target) {
    // A folder reached twice (a damaged tree) is saved once.
    if (!visited_.insert(&node).second) return;
    TargetName name = MakeTargetName(node.name, (options_ & SaveNoRepair) == 0);
    if (!name.ok) {
      const std::string shown = target + "/" + name.shown;
      LogOpenFailure(context_.logWindow, "error", shown, LogError);
      report_.Add(SaveItem{SaveOutcome::Failed, true, shown, name.reason + "; nothing below it saved", 0});
      return;
    }
    const std::string folder = target + "/" + name.component;
    auto refuse = [&](const std::string& why) {
      LogOpenFailure(context_.logWindow, "error", folder, LogError);
      report_.Add(SaveItem{SaveOutcome::Failed, true, folder, why + "; nothing below it saved", 0});
    };
    // Each open folder holds a descriptor: the depth is capped well below
    // what a process may hold open.
    if (stack_.size() >= limits::kSavedFolderDepth) {
      return refuse("folders nested deeper than " + std::to_string(limits::kSavedFolderDepth) + " are not saved");
    }
    bool created = false;
    std::string why = "the folder above it cannot be opened";
    const int handle = parentHandle < 0 ? -1 : platform::OpenOrCreateSubfolder(parentHandle, name.component, &created, &why);
    if (handle < 0) return refuse("cannot create the folder: " + why);
    // A folder that is a mount point leads onto another file system: the
    // device being read must not be that one either.
    if (!platform::SameFileSystem(parentHandle, handle) &&
        platform::PlaceOfHandle(handle, sources_, &why) != platform::OutputPlace::Elsewhere) {
      platform::CloseFolder(handle);
      return refuse(why);
    }
    if (created) ++report_.foldersCreated;
    stack_.push_back(Frame{&node, folder, handle, 0, created});
  }

  void SaveFile(const Node& node, int folderHandle, const std::string& folder) {
    BytesCounter counter(node.size);
    SaveItem item;
    item.size = node.size;
    TargetName name = MakeTargetName(node.name, (options_ & SaveNoRepair) == 0);
    if (!name.ok) {
      item.path = folder + "/" + name.shown;
      LogOpenFailure(context_.logWindow, "error", item.path, LogError);
      item.outcome = SaveOutcome::Failed;
      item.reason = name.reason;
      counter.Complete();
      report_.Add(std::move(item));
      return;
    }
    int handle = -1;
    const TargetOpen opened =
        OpenTarget(context_, options_, folderHandle, folder, name.component, &handle, &item.path, &item.reason);
    if (opened != TargetOpen::Opened) {
      item.outcome = opened == TargetOpen::Skipped ? SaveOutcome::Skipped : SaveOutcome::Failed;
      counter.Complete();
      report_.Add(std::move(item));
      return;
    }
    FilePlan plan = Form::Plan(context_, h_, node, options_);
    const uint64_t length = plan.data.length;
    item.size = length;
    BytesCounter bytes(length);
    MessageSink* window = context_.saveProgressWindow;
    const uint64_t unit = plan.progressUnit != 0 ? plan.progressUnit : kCopyPieceBytes;
    const uint64_t units = length / unit > 0 ? length / unit : 1;
    FileSink sink(handle);
    CopyResult copied;
    if (length > 0) {
      SendProgressRange(window, units);
      uint64_t lastPos = 0;
      copied = CopyFilePlan(context_, h_, plan, sink, [&](uint64_t done) {
        bytes.Reach(done);
        const uint64_t pos = done / unit;
        if (pos != lastPos) {
          SendProgressPos(window, pos);
          lastPos = pos;
        }
      });
      if (!copied.cancelled && !copied.writeFailed) SendProgressPos(window, units);
    }
    if (Form::HasTimes() && !copied.writeFailed) ApplyTimes(handle, Form::Times(node));
    std::string closeError;
    const bool closed = platform::CloseOutput(handle, &closeError);
    bytes.Complete();
    item.outcome = SaveOutcome::Saved;
    // Data that ends before the file does (a size larger than the volume
    // holds): the rest is zeros, and that is reported like an unreadable part.
    const uint64_t covered = plan.resident.size() + plan.data.PieceBytes();
    const bool shortData = plan.ok && !copied.cancelled && !copied.writeFailed && covered < length;
    if (shortData) {
      uint64_t end = 0;
      for (const DataPiece& p : plan.data.pieces)
        if (!p.zero && !CheckedAdd(p.offset, p.length, &end)) end = UINT64_MAX;
      LogReadFailure(context_.logWindow, "error", DeviceLogName(context_.device), LogError, end);
    }
    if (copied.writeFailed || !closed) LogOpenFailure(context_.logWindow, "error", item.path, LogError);
    if (!plan.ok) {
      item.outcome = SaveOutcome::Failed;
      item.reason = plan.problem;
    } else if (copied.writeFailed || !closed) {
      item.outcome = SaveOutcome::Failed;
      item.reason = "cannot write the file: " + (copied.writeFailed ? sink.error : closeError);
    } else if (copied.cancelled) {
      item.outcome = SaveOutcome::Failed;
      item.reason = "cancelled; the part written so far is kept";
      report_.cancelled = true;
    } else if (shortData) {
      item.outcome = SaveOutcome::Failed;
      item.reason = "the data on the device ends at byte " + std::to_string(covered) +
                    " of the file; the rest is zeros in the saved file";
    } else if (copied.readFailed) {
      item.outcome = SaveOutcome::Failed;
      item.reason = "read error at device offset " + std::to_string(copied.firstFailedOffset) +
                    "; unreadable parts are zeros in the saved file";
    }
    report_.Add(std::move(item));
  }

  MountContext& context_;
  DeviceHandle& h_;
  uint8_t options_;
  uint32_t generation_;
  SaveReport& report_;
  std::vector<std::string> sources_;
  std::vector<Frame> stack_;
  std::set<const Node*> visited_;
};

template <typename Form>
bool SaveWith(MountContext& context, const typename Form::Node& node, const std::string& target, uint8_t options,
              uint32_t generation, SaveReport& report) {
  if (IsCancelRequested() || node.filterMark != generation) return true;
  // Writing onto the disk being recovered could overwrite the very data asked
  // for: refused here, whatever the caller checked, and checked again on the
  // folder actually opened.
  const std::vector<std::string> sources = SourcePaths(*context.device);
  std::string why;
  auto refuse = [&](platform::OutputPlace place) {
    const std::string reason = place == platform::OutputPlace::OnDevice ? "lies on the device being read" : why;
    Log(context.logWindow, "error", "Save file: " + target + " " + reason, LogError);
    report.Add(SaveItem{SaveOutcome::Failed, Form::IsFolder(node), target, reason, 0});
    return false;
  };
  platform::OutputPlace place = platform::PlaceOfPath(target, sources, &why);
  if (place != platform::OutputPlace::Elsewhere) return refuse(place);
  if (!platform::PathExists(target)) platform::CreateFolders(target);
  const int targetHandle = platform::OpenOutputFolder(target);
  if (targetHandle >= 0) place = platform::PlaceOfHandle(targetHandle, sources, &why);
  if (place != platform::OutputPlace::Elsewhere) {
    platform::CloseFolder(targetHandle);
    return refuse(place);
  }
  DeviceHandle h{context.device};
  if (!OpenDevice(h)) {
    platform::CloseFolder(targetHandle);
    LogOpenFailure(context.logWindow, "error", DeviceLogName(context.device), LogError);
    report.Add(SaveItem{SaveOutcome::Failed, Form::IsFolder(node), target, "cannot open the device", 0});
    return false;
  }
  DropFatWindow(context);
  SaveWalk<Form> walk(context, h, options, generation, report);
  walk.Run(node, targetHandle, target);
  platform::CloseFolder(targetHandle);
  DropFatWindow(context);
  CloseDevice(h);
  return true;
}

bool FsIs(const MountContext& context, std::initializer_list<const char*> names) {
  if (context.partition == nullptr || context.device == nullptr) return false;
  for (const char* n : names)
    if (context.partition->fsName == n) return true;
  return false;
}

}  // namespace

bool SaveNode(MountContext& context, const ClusterNode& node, const std::string& targetFolder, uint8_t options,
              uint32_t filterGeneration, SaveReport& report) {
  if (!FsIs(context, {"FAT32", "FAT16", "EXFAT"})) return false;
  return SaveWith<ClusterForm>(context, node, targetFolder, options, filterGeneration, report);
}

bool SaveNode(MountContext& context, const RecordNode& node, const std::string& targetFolder, uint8_t options,
              uint32_t filterGeneration, SaveReport& report) {
  if (!FsIs(context, {"NTFS"})) return false;
  return SaveWith<RecordForm>(context, node, targetFolder, options, filterGeneration, report);
}

bool SaveNode(MountContext& context, const CarvedNode& node, const std::string& targetFolder, uint8_t options,
              uint32_t filterGeneration, SaveReport& report) {
  if (!FsIs(context, {"FILETYPE"})) return false;
  return SaveWith<CarvedForm>(context, node, targetFolder, options, filterGeneration, report);
}

}  // namespace tessaly

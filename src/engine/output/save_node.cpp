// The save walk: iterative (an explicit stack), so a deep or damaged tree
// cannot exhaust the stack; folders get their times after their contents.
// Folders are walked through open descriptors from the target down, each
// opened without following a link, so no name on the target can lead the
// saved files elsewhere.
#include "engine/output/save_node.h"

#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/output/data_copy.h"
#include "engine/output/file_data_plan.h"
#include "engine/output/file_times.h"
#include "engine/output/save_writer.h"
#include "engine/output/target_file.h"
#include "engine/output/target_name.h"
#include "engine/util/bytes.h"
#include "platform/platform_file.h"
#include "engine/output/output_target.h"
#include "engine/util/limits.h"
#include "engine/fs/fs_table.h"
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
  static FilePlan Plan(MountContext& c, DeviceHandle& h, const Node& n, uint8_t options, MftReadAhead&) {
    return PlanClusterFile(c, h, n, (options & SaveFollowChains) != 0);
  }
  static bool HasTimes() { return true; }
  static NodeTimes Times(const Node& n) { return TimesOf(n); }
  static const std::u16string& SavedName(const Node& n) { return n.name; }
};

struct RecordForm {
  using Node = RecordNode;
  static bool IsFolder(const Node& n) { return n.IsDirectory(); }
  // Kind 5 (OtherRecord) is not saved.
  static bool IsFile(const Node& n) { return n.Kind() == File || n.Kind() == DeletedFile; }
  // Counted by TotalBytes as a file, but never saved.
  static bool CountedOnly(const Node& n) { return n.Kind() == OtherRecord; }
  // A folder's files lie mostly in MFT order: their records are read ahead.
  static FilePlan Plan(MountContext& c, DeviceHandle& h, const Node& n, uint8_t, MftReadAhead& ahead) {
    return PlanRecordFile(c, h, n, &ahead);
  }
  static bool HasTimes() { return true; }
  static NodeTimes Times(const Node& n) { return TimesOf(n); }
  // A named stream "name:stream" is saved as the file "name_stream".
  static std::u16string SavedName(const Node& n) {
    std::u16string name = n.name;
    const size_t colon = name.rfind(u':');
    if (n.IsNamedStream() && colon != std::u16string::npos) name[colon] = u'_';
    return name;
  }
};

struct CarvedForm {
  using Node = CarvedNode;
  static bool IsFolder(const Node& n) { return n.kind == CarvedFolder; }
  static bool IsFile(const Node& n) { return n.kind == CarvedFile; }
  static bool CountedOnly(const Node& n) { return n.kind == 5; }
  static FilePlan Plan(MountContext&, DeviceHandle&, const Node& n, uint8_t, MftReadAhead&) {
    return PlanCarvedFile(n);
  }
  static bool HasTimes() { return false; }
  static NodeTimes Times(const Node&) { return {}; }
  static const std::u16string& SavedName(const Node& n) { return n.name; }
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
        Drain();
        const NodeTimes times = Form::Times(*frame.node);
        if (times.modify.valid || times.access.valid) platform::SetHandleTimes(frame.handle, times.modify, times.access);
      }
      platform::CloseFolder(frame.handle);
      stack_.pop_back();
    }
    Drain();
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
    Drain();  // what it logs and reports comes after the files before it
    TargetName name = MakeTargetName(Form::SavedName(node), (options_ & SaveNoRepair) == 0);
    if (!name.ok) {
      const std::string shown = target + "/" + name.shown;
      if (name.damaged) {
        // Not repaired by the user's choice: skipped, and said so.
        LogSkippedName(context_.logWindow, shown);
        report_.Add(SaveItem{SaveOutcome::Skipped, true, shown, name.reason + "; nothing below it saved", 0});
        return;
      }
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

  // Sends every queued file's log lines and report item, in walk order,
  // once the writer is done with it.
  void Drain() {
    while (!writer_.Empty()) {
      writer_.WaitOldest();
      FlushDone();
    }
  }
  void FlushDone() {
    while (writer_.OldestDone()) {
      std::unique_ptr<DeferredFile> file = writer_.TakeOldest();
      PendingFile pending = std::move(pending_.front());
      pending_.pop_front();
      pending.copied.writeFailed = file->writeFailed;
      file->logs.Replay(context_.logWindow, file->logsKept);
      Report(pending, file->writeFailed ? file->writeError : std::string(), file->closed, file->closeError);
    }
  }

  // What the walk knows of a file once its bytes are read.
  struct PendingFile {
    SaveItem item;
    FilePlan plan;  // its data pieces and problem; resident bytes are dropped once copied
    uint64_t residentBytes = 0;
    CopyResult copied;
  };

  void SaveFile(const Node& node, int folderHandle, const std::string& folder) {
    BytesCounter counter(node.size);
    SaveItem item;
    item.size = node.size;
    TargetName name = MakeTargetName(Form::SavedName(node), (options_ & SaveNoRepair) == 0);
    if (!name.ok) {
      Drain();
      item.path = folder + "/" + name.shown;
      if (name.damaged) {
        LogSkippedName(context_.logWindow, item.path);
        item.outcome = SaveOutcome::Skipped;
      } else {
        LogOpenFailure(context_.logWindow, "error", item.path, LogError);
        item.outcome = SaveOutcome::Failed;
      }
      item.reason = name.reason;
      counter.Complete();
      report_.Add(std::move(item));
      return;
    }
    // While files wait for the writer, whatever this one logs is kept and
    // sent after theirs.
    MessageSink* const window = context_.logWindow;
    auto file = std::make_unique<DeferredFile>();
    context_.logWindow = writer_.Empty() ? window : &file->logs;
    int handle = -1;
    const TargetOpen opened =
        OpenTarget(context_, options_, folderHandle, folder, name.component, &handle, &item.path, &item.reason);
    if (opened != TargetOpen::Opened) {
      context_.logWindow = window;
      Drain();
      file->logs.Replay(window);
      item.outcome = opened == TargetOpen::Skipped ? SaveOutcome::Skipped : SaveOutcome::Failed;
      counter.Complete();
      report_.Add(std::move(item));
      return;
    }
    item.renamed = item.path != folder + "/" + name.component;
    PendingFile pending;
    pending.plan = Form::Plan(context_, h_, node, options_, mftAhead_);
    const uint64_t length = pending.plan.data.length;
    pending.item = std::move(item);
    pending.item.size = length;
    // Small files are read into memory for the writer; a large one is copied
    // here piece by piece, after the queued files.
    const bool deferred = length <= kDeferredFileBytes;
    if (!deferred && !writer_.Empty()) {
      context_.logWindow = window;
      Drain();
      file->logs.Replay(window);
      file->logs.entries.clear();
    }
    if (deferred) context_.logWindow = &file->logs;
    FileSink direct(handle);
    DataSink& sink = deferred ? static_cast<DataSink&>(file->data) : direct;
    pending.copied = Copy(pending.plan, sink);
    pending.residentBytes = pending.plan.resident.size();
    pending.plan.resident = {};
    context_.logWindow = window;
    if (deferred) {
      file->handle = handle;
      file->applyTimes = Form::HasTimes();
      file->times = Form::Times(node);
      pending_.push_back(std::move(pending));
      if (writer_.Submit(file)) {
        FlushDone();
        return;
      }
      // Not taken by the writer (one of the first files, or no thread can
      // run): written here, as it would have been.
      pending = std::move(pending_.back());
      pending_.pop_back();
      pending.copied.writeFailed = !file->data.ReplayOn(direct, &file->logsKept);
      file->logs.Replay(window, file->logsKept);
    }
    if (Form::HasTimes() && !pending.copied.writeFailed) ApplyTimes(handle, Form::Times(node));
    std::string closeError;
    const bool closed = platform::CloseOutput(handle, &closeError);
    Report(pending, direct.error, closed, closeError);
  }

  // Copies a plan into `sink` with the progress messages and BytesSaved.
  CopyResult Copy(const FilePlan& plan, DataSink& sink) {
    const uint64_t length = plan.data.length;
    BytesCounter bytes(length);
    MessageSink* window = context_.saveProgressWindow;
    const uint64_t unit = plan.progressUnit != 0 ? plan.progressUnit : kCopyPieceBytes;
    const uint64_t units = length / unit > 0 ? length / unit : 1;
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
      }, &buffer_);
      if (!copied.cancelled && !copied.writeFailed) SendProgressPos(window, units);
    }
    bytes.Complete();
    return copied;
  }

  // The file's outcome: its log lines and its report item.
  void Report(PendingFile& pending, const std::string& writeError, bool closed, const std::string& closeError) {
    const FilePlan& plan = pending.plan;
    const CopyResult& copied = pending.copied;
    SaveItem& item = pending.item;
    const uint64_t length = plan.data.length;
    item.outcome = SaveOutcome::Saved;
    // Data that ends before the file does (a size larger than the volume
    // holds): the rest is zeros, and that is reported like an unreadable part.
    const uint64_t covered = pending.residentBytes + plan.data.PieceBytes();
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
      item.reason = "cannot write the file: " + (copied.writeFailed ? writeError : closeError);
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
  CopyBuffer buffer_;  // one read buffer for every file of the walk
  MftReadAhead mftAhead_;
  std::deque<PendingFile> pending_;  // the files the writer holds, in the same order
  DeferredWriter writer_;             // last: its thread ends before the rest goes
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

// The row of the context's partition when its tree has this form, else null.
const FileSystemRow* RowWithTree(const MountContext& context, TreeForm form) {
  if (context.partition == nullptr || context.device == nullptr) return nullptr;
  const FileSystemRow* row = FileSystemOf(*context.partition);
  return row != nullptr && row->mount != nullptr && row->tree == form ? row : nullptr;
}

}  // namespace

bool SaveNode(MountContext& context, const ClusterNode& node, const std::string& targetFolder, uint8_t options,
              uint32_t filterGeneration, SaveReport& report) {
  if (!RowWithTree(context, TreeForm::Cluster)) return false;
  return SaveWith<ClusterForm>(context, node, targetFolder, options, filterGeneration, report);
}

bool SaveNode(MountContext& context, const RecordNode& node, const std::string& targetFolder, uint8_t options,
              uint32_t filterGeneration, SaveReport& report) {
  if (!RowWithTree(context, TreeForm::Record)) return false;
  return SaveWith<RecordForm>(context, node, targetFolder, options, filterGeneration, report);
}

bool SaveNode(MountContext& context, const CarvedNode& node, const std::string& targetFolder, uint8_t options,
              uint32_t filterGeneration, SaveReport& report) {
  if (!RowWithTree(context, TreeForm::Carved)) return false;
  return SaveWith<CarvedForm>(context, node, targetFolder, options, filterGeneration, report);
}

}  // namespace tessaly

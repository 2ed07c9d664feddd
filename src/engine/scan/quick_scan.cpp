// The quick scan's two passes. A window is a stretch of sectors examined for
// boot sectors; every confirmed partition opens a follow-up window where the
// next partition should begin (behind it going forward, before it going
// backward), examined before the rest of the window that found it. The
// windows wait on an explicit stack and share one buffer, reloaded when a
// window resumes, so a long chain of partitions costs no memory per level.
#include "engine/device/device_log.h"
#include "engine/scan/quick_scan.h"

#include <algorithm>
#include <set>
#include <vector>

#include "engine/scan/quick_scan_candidates.h"
#include "engine/scan/scan.h"
#include "engine/scan/scan_recognisers.h"
#include "engine/text/size_text.h"
#include "engine/fs/fs_table.h"

namespace tessaly {
namespace {

using scan::Confirmed;

constexpr uint64_t kForwardWindow = 0x200000;
constexpr uint64_t kBackwardFollowUp = 0x100000;
// Follow-up windows per pass: far more than the partitions of any disk, and
// a bound on what crafted boot sectors pointing at each other can cost.
constexpr size_t kMaxFollowUps = 256;

struct Window {
  uint64_t pos = 0;
  uint64_t size = 0;
  uint64_t next = 0;  // offset of the next sector to examine, from pos
  bool firstLevel = false;
};

class QuickScanRun {
 public:
  QuickScanRun(const ScanContext& context, DeviceHandle& h)
      : context_(context), device_(*context.device), handle_(h), reader_(context, h),
        sectorSize_(ScanSectorSize(*context.device)) {
    rangeStart_ = context.partition != nullptr ? context.partition->startOffset : 0;
    // The range reaches the device's size from its start, but never past the
    // device's end: windows there could not be read.
    rangeEnd_ = std::max(rangeStart_, device_.sizeBytes);
    counter_ = static_cast<int>(device_.partitions.size());
    buffer_.resize(kForwardWindow);
  }

  void Forward() {
    followUps_ = 0;
    visited_.clear();
    std::vector<Window> stack{{rangeStart_, std::min(rangeEnd_ - rangeStart_, kForwardWindow), 0, true}};
    while (!stack.empty()) {
      if (!Load(stack.back())) {
        stack.pop_back();  // a first-level window that cannot be read ends the pass; it is the last
        continue;
      }
      bool push = false, stop = false;
      Window followUp;
      Window& w = stack.back();
      while (w.next + 512 <= w.size) {
        if (IsCancelRequested()) {
          stop = true;
          break;
        }
        const uint64_t s = w.pos + w.next;
        const uint8_t* b = buffer_.data() + w.next;
        w.next += sectorSize_;
        if (w.firstLevel) SendProgressStep(context_.progressWindow);
        if (scan::Le16(b + 0x1FE) != scan::kBootSignature) continue;
        PartitionInfo candidate;
        const Confirmed found = scan::ForwardCandidate(reader_, b, s, &candidate);
        if (found == Confirmed::ReadFailed) break;  // this window ends
        if (found == Confirmed::No) continue;
        Add(candidate);
        if (candidate.sizeBytes == 0) continue;
        uint64_t next;
        // A volume may keep bytes past its recorded size (NTFS's backup boot sector).
        const FileSystemRow* row = FileSystemOf(candidate);
        const uint64_t behind = row != nullptr ? row->bytesPastEnd : 0;
        if (!CheckedAdd(candidate.startOffset, candidate.sizeBytes, &next) || !CheckedAdd(next, behind, &next) ||
            !FollowUp(next, next, &followUp))
          continue;
        followUp.size = std::min(rangeEnd_ - next, kForwardWindow);
        push = true;
        break;
      }
      if (stop) return;
      if (push)
        stack.push_back(followUp);
      else
        stack.pop_back();
    }
  }

  void Backward() {
    followUps_ = 0;
    visited_.clear();
    const uint64_t size = std::min(rangeEnd_ - rangeStart_, kForwardWindow);
    std::vector<Window> stack{{rangeEnd_ - size, size, 0, true}};
    while (!stack.empty()) {
      Window& top = stack.back();
      if (!top.firstLevel && top.next == 0 && IsCancelRequested()) {
        stack.pop_back();
        continue;
      }
      if (!Load(top)) {
        stack.pop_back();
        continue;
      }
      bool push = false;
      Window followUp;
      Window& w = stack.back();
      while (w.next + 512 <= w.size) {
        if (w.firstLevel && IsCancelRequested()) return;
        const uint64_t s = w.pos + w.next;
        const uint8_t* b = buffer_.data() + w.next;
        w.next += sectorSize_;
        if (w.firstLevel) SendProgressStep(context_.progressWindow);
        if (scan::Le16(b + 0x1FE) != scan::kBootSignature) continue;
        PartitionInfo candidate;
        const Confirmed found = scan::BackwardCandidate(reader_, b, s, &candidate);
        if (found == Confirmed::ReadFailed) break;
        if (found == Confirmed::No) continue;
        Add(candidate);
        const uint64_t start = candidate.startOffset;
        if (start <= rangeStart_) continue;
        const uint64_t span = std::min(start - rangeStart_, kBackwardFollowUp);
        if (!FollowUp(start, start - span, &followUp)) continue;
        followUp.size = span;
        push = true;
        break;
      }
      if (push)
        stack.push_back(followUp);
      else
        stack.pop_back();
    }
  }

 private:
  // A follow-up window keyed by the partition boundary it looks at; each is
  // examined once per pass.
  bool FollowUp(uint64_t boundary, uint64_t pos, Window* w) {
    if (pos < rangeStart_ || pos >= rangeEnd_ || followUps_ >= kMaxFollowUps || !visited_.insert(boundary).second)
      return false;
    ++followUps_;
    *w = Window{pos, 0, 0, false};
    return true;
  }

  // Brings the window's bytes into the buffer (again, when a follow-up used
  // it meanwhile). A first-level window that cannot be read still counts one
  // progress step.
  bool Load(const Window& w) {
    if (w.pos == loadedPos_ && w.size == loadedSize_) return true;
    loadedSize_ = 0;
    if (w.size == 0) return false;
    std::fill(buffer_.begin(), buffer_.end(), 0);
    if (ReadDeviceLogged(handle_, context_.logWindow, buffer_.data(), static_cast<uint32_t>(w.size), w.pos) == 0) {
      if (w.firstLevel) SendProgressStep(context_.progressWindow);
      return false;
    }
    loadedPos_ = w.pos;
    loadedSize_ = w.size;
    return true;
  }

  // Appends a candidate unless the table or an earlier quick scan lists it.
  void Add(PartitionInfo& candidate) {
    for (const PartitionInfo& p : device_.partitions)
      if ((p.origin == OriginTable || p.origin == OriginQuickScan) && p.startOffset == candidate.startOffset &&
          p.recordSize == candidate.recordSize && p.fsName == candidate.fsName &&
          p.clusterSize == candidate.clusterSize)
        return;
    candidate.devicePath = device_.path;
    candidate.name = "Partition" + std::to_string(counter_++);
    candidate.origin = OriginQuickScan;
    device_.partitions.push_back(candidate);
    Log(context_.logWindow, "quick scan",
        "扫描分区: " + SizeText(candidate.startOffset) + " " + SizeText(candidate.sizeBytes), LogGood);
  }

  const ScanContext& context_;
  DeviceInfo& device_;
  DeviceHandle& handle_;
  scan::ConfirmReader reader_;
  uint32_t sectorSize_;
  uint64_t rangeStart_ = 0, rangeEnd_ = 0;
  int counter_ = 0;
  std::vector<uint8_t> buffer_;
  uint64_t loadedPos_ = 0, loadedSize_ = 0;
  std::set<uint64_t> visited_;
  size_t followUps_ = 0;
};

}  // namespace

bool QuickScan(const ScanContext& context) {
  if (context.device == nullptr) return false;
  DeviceHandle h;
  h.device = context.device;
  if (!OpenDevice(h, AccessRead)) {
    LogOpenFailure(context.logWindow, "error", context.device->displayName, LogError);
    CloseDevice(h);
    return false;
  }
  SendProgressRange(context.progressWindow, 8192);
  QuickScanRun run(context, h);
  run.Forward();
  run.Backward();
  CloseDevice(h);
  return true;
}

}  // namespace tessaly

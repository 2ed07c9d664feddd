// The main window's side of the virtual RAID: "创建RAID" makes the device
// record the RAID form builds, "增加到RAID" on a device row puts that device
// into the form's member list, and the tree follows what the form builds.
#include <algorithm>
#include <memory>
#include <string>

#include "ui/device/device_tree_ctrl.h"
#include "ui/frame/main_frame.h"
#include "ui/raid/raid_form_dlg.h"

namespace tessaly::ui {

void CMainFrame::ConnectRaidForm(CDeviceTreeCtrl* tree) {
  raidForm_->SetLog(tree->Runner().LogSink());
  raidForm_->SetBusyQuery([this](const DeviceInfo& device) -> QString {
    if (TaskRunning.load() != 0) return "The other threads is working,please wait...";
    for (const PartitionInfo& p : device.partitions)
      if (std::find(openPartitions_.begin(), openPartitions_.end(), &p) != openPartitions_.end())
        return QString("Close the partition tabs of %1 first").arg(QString::fromStdString(device.displayName));
    return {};
  });
  connect(raidForm_, &CRaidFormDlg::Submitted, this, [this] {
    // The submit replaced the array's partition records: nothing may still point at them.
    TaskContext& context = DeviceTree()->Runner().Context();
    context.device = nullptr;
    context.partition = nullptr;
    DeviceTree()->FillDeviceTree();
  });
  connect(tree, &CDeviceTreeCtrl::DeviceRemoving, this, [this](DeviceInfo* device) { raidForm_->ForgetDevice(device); });
  // "自动检测" runs as every job does: one worker, the progress window with
  // its cancel, the result handed to the form on the GUI thread.
  raidForm_->SetDetectRunner([this](const RaidDetectRequest& request,
                                    std::function<void(const RaidDetectResult&)> done) {
    TaskRunner& runner = DeviceTree()->Runner();
    if (runner.RefuseIfBusy()) {
      RaidDetectResult busy;
      busy.cancelled = true;
      done(busy);
      return;
    }
    auto result = std::make_shared<RaidDetectResult>();
    runner.ShowProgress("自动检测");
    runner.StartWorker([request, result](TaskContext& context) { DetectRaidLayout(request, context, result.get()); },
                       TaskRunner::CloseWindow::Progress, [result, done] { done(*result); });
  });
  connect(tree, &CDeviceTreeCtrl::AddToRaidRequested, this, [this](DeviceInfo* device) {
    RaidMemberRow member;
    member.deviceName = device->displayName;
    member.path = device->path;
    member.serialNumber = device->serialNumber;
    member.start = "0";
    member.size = std::to_string(device->sizeBytes);
    raidForm_->AddMember(member);
  });
}

DeviceInfo* CMainFrame::CreateRaidDevice() {
  CDeviceTreeCtrl* tree = DeviceTree();
  if (tree->Runner().RefuseIfBusy()) return nullptr;
  // Numbers are not reused within a run, so a deleted array's name never
  // returns on another one.
  DeviceInfo device;
  device.kind = VirtualRaid;
  device.sectorSize = 512;
  device.displayName = "Virtual Raid " + std::to_string(++raidsCreated_);
  devices_.push_back(std::move(device));
  DeviceInfo* created = &devices_.back();
  raidForm_->HoldDevice(created);
  tree->AddDeviceRow(*created);  // the list's last device gets the last row
  return created;
}

}  // namespace tessaly::ui

// The exFAT mount: root directory, everything below it, finishing pass.
#include "engine/fs/exfat_reader.h"
#include "engine/fs/exfat_volume.h"
#include "engine/fs/fat_window.h"

namespace tessaly {

namespace {

// Narrower than ChainsAllowed: chains of OriginNoBootSector may be walked, but such a partition is
// not mounted here.
bool MountableOrigin(uint8_t origin) {
  return origin == OriginTable || origin == OriginBootSector || origin == OriginQuickScan;
}

}  // namespace

MountStatus MountExfat(MountContext& context) {
  context.Reset();
  if (context.device == nullptr || context.partition == nullptr) return MountStatus::DeviceNotOpened;
  DeviceHandle h;
  h.device = context.device;
  if (!OpenDevice(h)) {
    LogOpenFailure(context.logWindow, "error", DeviceLogName(context.device), LogError);
    return MountStatus::DeviceNotOpened;
  }

  const exfat::Geometry g = exfat::ReadGeometry(context);
  context.fatEntryCount = g.fatEntryCount;
  SendProgressRange(context.progressWindow, context.fatEntryCount);

  if (!MountableOrigin(g.origin) || !g.valid) {
    CloseDevice(h);
    return MountStatus::NoTree;
  }

  const uint32_t rootCluster = g.rootCluster;
  ClusterNode root;
  root.flags = Directory;
  root.name = u"Root";
  root.parentCluster = rootCluster;
  root.firstCluster = rootCluster;
  // A root cluster below 2 gives an empty chain, so the root simply gets no children.
  ReadExfatDirectory(context, h, root, rootCluster);

  ParkFatWindow(context.fatCache);
  // Makes the next FatEntry call load its window again instead of relying on the buffer given up
  // here.
  context.fatCacheValid = false;

  // Root clusters 0 and 1 are both stored under key 2, while firstCluster keeps the recorded
  // number.
  const uint32_t rootKey = rootCluster < 2 ? 2 : rootCluster;
  ClusterNode& storedRoot = context.clusterTree.Insert(rootKey, std::move(root));
  FinishClusterTree(context, rootKey, &storedRoot);
  context.visited.clear();
  CloseDevice(h);
  // A cancelled mount has been through the finishing pass too, with the entries read so far.
  return IsCancelRequested() ? MountStatus::Cancelled : MountStatus::Done;
}

}  // namespace tessaly

// ext free space: the block bitmap of each group, bit n standing for block
// n of the group. A group whose bitmap was never written holds no data past
// its own metadata at the group's start.
#include <algorithm>
#include <iterator>

#include "engine/fs/ext/ext_reader.h"
#include "engine/output/free_space_internal.h"
#include "engine/util/bytes.h"
#include "platform/platform_output.h"

namespace tessaly::freespace {

namespace {

constexpr uint16_t kBlockBitmapUninit = 0x2;

}  // namespace

bool ExtractExt(MountContext& context, DeviceHandle& h, const std::string& path, uint8_t mode, bool overwrite,
                FreeSpaceStats& stats) {
  std::unique_ptr<ExtVolume> volume = OpenExtVolume(context, h);
  if (volume == nullptr) return false;
  const ExtSuper& super = volume->Super();
  const uint64_t blockSize = super.blockSize;
  const uint64_t start = context.partition->startOffset;
  // Only blocks the device holds are copied.
  const uint64_t blockCount = std::min<uint64_t>(super.blockCount, ClustersInside(context, start, blockSize));
  const int out = CreateOutput(context, path, overwrite);
  if (out < 0) return false;
  SendProgressRange(context.progressWindow, volume->Groups().size() * uint64_t{super.blocksPerGroup / 8});
  FreeClusterWriter writer(context, h, out, blockSize, mode, stats);
  std::vector<uint8_t> bitmap(blockSize);
  const uint64_t descPerBlock = blockSize / (super.Has64Bit() ? super.descSize : 32);
  bool ok = true;
  const auto& groups = volume->Groups();
  // Bitmaps and inode tables: in use whatever a never-written bitmap says.
  const uint64_t tableBlocks = (uint64_t{super.inodesPerGroup} * super.inodeSize + blockSize - 1) / blockSize;
  std::vector<std::pair<uint64_t, uint64_t>> metadata;
  for (const ExtGroup& g : groups) {
    metadata.push_back({g.blockBitmap, g.blockBitmap + 1});
    metadata.push_back({g.inodeBitmap, g.inodeBitmap + 1});
    metadata.push_back({g.inodeTable, g.inodeTable + tableBlocks});
  }
  std::sort(metadata.begin(), metadata.end());
  auto isMetadata = [&metadata](uint64_t block) {
    auto it = std::upper_bound(metadata.begin(), metadata.end(), std::make_pair(block, UINT64_MAX));
    return it != metadata.begin() && block < std::prev(it)->second;
  };
  auto take = [&](uint64_t block) { return writer.Add(start + block * blockSize, block); };
  for (uint64_t g = 0; g < groups.size() && ok && !stats.cancelled; ++g) {
    const uint64_t first = super.firstDataBlock + g * super.blocksPerGroup;
    if (first >= blockCount) break;
    const uint64_t inGroup = std::min<uint64_t>(super.blocksPerGroup, blockCount - first);
    if ((groups[g].flags & kBlockBitmapUninit) != 0) {
      // Nothing was ever allocated in it but the group's super block copy,
      // its descriptors (and the blocks kept for their growth) and metadata.
      uint64_t skip = 0;
      if (ExtGroupHasSuper(super, g)) skip = 1 + (groups.size() + descPerBlock - 1) / descPerBlock + super.reservedGdtBlocks;
      for (uint64_t i = skip; i < inGroup; ++i) {
        if (isMetadata(first + i)) continue;
        if (IsCancelRequested()) {
          stats.cancelled = true;
          break;
        }
        if (!take(first + i)) {
          ok = false;
          break;
        }
      }
      continue;
    }
    if (!volume->ReadBlock(groups[g].blockBitmap, bitmap.data())) {
      Log(context.logWindow, "warning",
          "block bitmap of group " + std::to_string(g) + " cannot be read; its blocks are left out", LogWarning);
      continue;
    }
    const bool walked = ScanBitmapCluster(context, bitmap.data(), std::min<uint64_t>(blockSize, (inGroup + 7) / 8), 0,
                                          inGroup, [&](uint64_t n) { return take(first + n); });
    if (!walked) {
      if (IsCancelRequested()) stats.cancelled = true;
      else ok = false;
    }
  }
  ok = writer.Flush() && ok;
  ok = platform::CloseOutput(out) && ok;
  return ok;
}

}  // namespace tessaly::freespace

// NTFS mount of an arbitrary image. The first 512 input bytes are the boot
// sector; the rest is the MFT, placed where the boot sector says it starts
// (or at 16 KiB, with the boot sector pointed there, when that is outside the
// 4 MiB image). Then the tree is walked, a few files read for viewing and the
// root saved into a scratch folder.
#include <vector>

#include "engine/device/fs_detect.h"
#include "engine/fs/ntfs_reader.h"
#include "engine/output/read_file_data.h"
#include "engine/output/save_node.h"
#include "engine/util/bytes.h"
#include "engine/output/free_space.h"
#include "fuzz_image.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 512) return 0;
  std::vector<uint8_t> boot(data, data + 512);
  const ByteView b(boot.data(), boot.size());
  const uint64_t clusterBytes = uint64_t{b.U16(11)} * b.U8(13);
  const size_t restSize = size - 512;
  uint64_t mftOffset = 0;
  if (clusterBytes == 0 || !CheckedMul(b.U64(48), clusterBytes, &mftOffset) || mftOffset < 512 ||
      restSize > fuzz::kImageBytes || mftOffset > fuzz::kImageBytes - restSize) {
    mftOffset = 16384;
    if (clusterBytes != 0 && 16384 % clusterBytes == 0) {
      const uint64_t lcn = 16384 / clusterBytes;
      for (int i = 0; i < 8; ++i) boot[48 + i] = static_cast<uint8_t>(lcn >> (8 * i));
    }
  }
  fuzz::MemImage& image = fuzz::Image();
  image.Reset(fuzz::kImageBytes);
  image.Write(0, boot.data(), boot.size());
  image.Write(mftOffset, data + 512, restSize);

  DeviceInfo device = image.Device(fuzz::kImageBytes);
  DeviceHandle h{-1, &device};
  if (!OpenDevice(h)) return 0;
  int counter = 1;
  DetectFileSystem(h, device, 0, fuzz::kImageBytes / 512, counter);
  CloseDevice(h);
  if (device.partitions.empty() || device.partitions.front().fsName != "NTFS") return 0;

  MountContext context;
  context.device = &device;
  context.partition = &device.partitions.front();
  if (MountNtfs(context) != MountStatus::Done) return 0;

  std::vector<RecordNode*> nodes = fuzz::WalkTree(context.recordTree.Root());
  std::vector<RecordNode*> extra = fuzz::WalkTree(context.recordTree.ExtraFound());
  nodes.insert(nodes.end(), extra.begin(), extra.end());

  int viewed = 0;
  std::vector<uint8_t> buffer;
  for (RecordNode* n : nodes) {
    if (n->IsDirectory() || n->size > fuzz::kImageBytes) continue;
    ReadFileData(context, *n, &buffer);
    if (++viewed == 4) break;
  }
  uint64_t total = 0;
  for (RecordNode* n : nodes) total += n->IsDirectory() ? 0 : n->size;
  if (total <= 4 * fuzz::kImageBytes && context.recordTree.Root() != nullptr) {
    SaveReport report;
    report.onItem = [](const SaveItem&) {};
    SaveNode(context, *context.recordTree.Root(), fuzz::ScratchFolder(), 0, 0, report);
    fuzz::ClearScratchFolder();
  }
  // Free-space extraction: never more clusters than the device holds.
  FreeSpaceStats stats;
  ExtractFreeSpace(context, fuzz::ScratchFolder() + "/free.bin", FreeSpacePacked, true, &stats);
  if (stats.bytesWritten > device.sizeBytes) __builtin_trap();
  fuzz::ClearScratchFolder();
  return 0;
}

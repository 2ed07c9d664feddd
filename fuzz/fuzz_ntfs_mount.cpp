// NTFS mount of an arbitrary image. The first 512 input bytes are the boot
// sector; the rest is the MFT, placed where the boot sector says it starts
// (or at 16 KiB, with the boot sector pointed there, when that is outside the
// 4 MiB image). Then the tree is walked, a few files read for viewing and the
// root saved into a scratch folder (the last byte chooses the save options
// and free-space mode, see OutputChoiceFrom) and the free space extracted.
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
  // The device ends with the MFT (in whole 64 KiB): free space and saving
  // then cost what the input holds, not a 4 MiB volume of zeros.
  const uint64_t deviceBytes = fuzz::DeviceBytesFor(static_cast<size_t>(mftOffset + restSize));
  image.Reset(deviceBytes);
  image.Write(0, boot.data(), boot.size(), deviceBytes);
  image.Write(mftOffset, data + 512, restSize, deviceBytes);

  DeviceInfo device = image.Device(deviceBytes);
  if (!fuzz::DetectVolume(device)) return 0;
  if (device.partitions.front().fsName != "NTFS") return 0;

  MountContext context;
  context.device = &device;
  context.partition = &device.partitions.front();
  if (MountNtfs(context) != MountStatus::Done) return 0;

  fuzz::ExerciseMountedTree(context, fuzz::OutputChoiceFrom(size > 512 ? data[size - 1] : 0));
  return 0;
}

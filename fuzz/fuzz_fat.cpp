// FAT32/FAT16 mount of an arbitrary image (the input places records of a
// volume of up to 4 MiB, see PlaceRecords), then the finished tree walked, a few files read
// for viewing, the root saved into a scratch folder and the free space
// extracted. The last input byte chooses: bit 0 the FAT loop option, bits
// 1-5 the save options and free-space mode (see OutputChoiceFrom), bits 6-7
// the code page short names are decoded with.
#include "engine/device/fs_detect.h"
#include "engine/fs/fat_reader.h"
#include "engine/output/read_file_data.h"
#include "engine/output/save_node.h"
#include "engine/output/free_space.h"
#include "engine/text/text_convert.h"
#include "fuzz_image.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemImage& image = fuzz::Image();
  // The input but its last byte is the volume's records (see PlaceRecords);
  // the device ends where the last record does, so free space and saving
  // cost what the input places, not a 4 MiB volume of zeros.
  const uint64_t deviceBytes = fuzz::PlaceRecords(image, data, size > 0 ? size - 1 : 0);
  DeviceInfo device = image.Device(deviceBytes);
  if (!fuzz::DetectVolume(device)) return 0;
  PartitionInfo& partition = device.partitions.front();
  if (partition.fsName != "FAT32" && partition.fsName != "FAT16") return 0;

  MountContext context;
  context.device = &device;
  context.partition = &partition;
  const uint8_t control = size > 0 ? data[size - 1] : 0;
  context.fatLoopOption = control & 1;
  static const char* const kCodePages[] = {"CP936", "CP437", "CP1252", "CP932"};
  SetAnsiCodePage(kCodePages[control >> 6]);
  MountStatus status = partition.fsName == "FAT32" ? MountFat32(context) : MountFat16(context);
  if (status != MountStatus::Done) return 0;

  fuzz::ExerciseMountedTree(context, fuzz::OutputChoiceFrom(static_cast<uint8_t>(control >> 1)));
  return 0;
}

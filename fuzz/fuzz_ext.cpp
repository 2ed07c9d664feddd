// ext2/3/4 mount of an arbitrary image (the input places records of a volume
// of up to 2 MiB, see PlaceRecords), the journal walked on its own for the
// inode copies of deleted files, then a few files read for viewing, the
// root saved and the free space extracted. The last input byte chooses the
// save options and free-space mode (see OutputChoiceFrom).
#include "engine/device/fs_detect.h"
#include "engine/fs/ext/ext_journal.h"
#include "engine/fs/ext/ext_reader.h"
#include "engine/fs/fs_table.h"
#include "fuzz_image.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemImage& image = fuzz::Image();
  const uint64_t deviceBytes = fuzz::PlaceRecords(image, data, size > 0 ? size - 1 : 0);
  DeviceInfo device = image.Device(deviceBytes);
  if (!fuzz::DetectVolume(device)) return 0;
  if (!IsFileSystem(device.partitions.front(), FileSystemId::Ext)) return 0;

  MountContext context;
  context.device = &device;
  context.partition = &device.partitions.front();
  DeviceHandle dh{&device};
  if (!OpenDevice(dh)) return 0;
  if (std::unique_ptr<ExtVolume> volume = OpenExtVolume(context, dh)) {
    ExtJournal journal;
    journal.Read(*volume, volume->Super().journalInode);
    journal.DeletedInodeCopies(*volume);
  }
  CloseDevice(dh);
  if (MountExt(context) != MountStatus::Done) return 0;
  fuzz::ExerciseMountedTree(context, fuzz::OutputChoiceFrom(size > 0 ? data[size - 1] : 0));
  return 0;
}

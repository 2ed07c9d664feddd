// Virtual-machine disks: the input is one file "disk.vmdk" that the engine
// recognises by content as QCOW, VHD, VHDX or VMDK (sparse, with its own
// descriptor, or a descriptor naming extents that are not there), and reads.
#include "fuzz_container_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaly::fuzz::OpenAndReadContainer("disk.vmdk", data, size);
  return 0;
}

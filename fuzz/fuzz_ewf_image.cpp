// EWF evidence files: the input is the first (and only) segment file
// "disk.E01"; opened by content, its acquisition facts and media read.
#include "fuzz_container_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaly::fuzz::OpenAndReadContainer("disk.E01", data, size);
  return 0;
}

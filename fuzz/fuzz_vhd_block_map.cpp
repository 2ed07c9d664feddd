// The block map of a differencing VHD alone, without libvhdi: the input is
// the VHD file. Whatever loads is walked from the disk's first byte in runs
// of at most 2 MiB (up to 512 runs), then asked at sectors' middles, the
// middle and the last byte of the disk. A run must be 1 byte to the length
// asked, never past a block's end; an own run's bytes are read from the
// file as the container reads them.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/containers/container_support.h"
#include "platform/containers/vhd_block_map.h"

using tessaly::platform::containers::ReadAllAt;
using tessaly::platform::containers::VhdBlockMap;

namespace {

int InputFile() {
  static const int fd = memfd_create("tessaly-fuzz-vhd", 0);
  if (fd < 0) __builtin_trap();
  return fd;
}

void CheckRun(int fd, const VhdBlockMap::Run& run, uint64_t maxLength) {
  if (run.length == 0 || run.length > maxLength) __builtin_trap();
  if (run.kind == VhdBlockMap::Kind::Own) {
    static std::vector<uint8_t> bytes;
    bytes.resize(run.length);
    (void)ReadAllAt(fd, bytes.data(), run.length, run.fileOffset);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = InputFile();
  if (ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) __builtin_trap();
  VhdBlockMap map;
  std::string why;
  if (!map.Load(fd, size, &why)) return 0;
  (void)map.ParentName().size();
  const uint64_t diskBytes = map.DiskSize();
  if (diskBytes == 0) return 0;
  constexpr uint64_t kPiece = 2u << 20;
  uint64_t at = 0;
  for (int runs = 0; runs < 512 && at < diskBytes; ++runs) {
    const uint64_t maxLength = std::min(kPiece, diskBytes - at);
    const VhdBlockMap::Run run = map.Find(at, maxLength);
    CheckRun(fd, run, maxLength);
    at += run.length;
  }
  for (const uint64_t offset : {uint64_t{100}, uint64_t{4 * 512 + 300}, diskBytes / 2, diskBytes - 1}) {
    if (offset >= diskBytes) continue;
    const uint64_t maxLength = std::min(kPiece, diskBytes - offset);
    CheckRun(fd, map.Find(offset, maxLength), maxLength);
  }
  return 0;
}

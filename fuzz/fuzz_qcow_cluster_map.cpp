// The QCOW2 cluster map alone, without libqcow: the input is the QCOW file.
// Whatever loads is walked from the disk's first byte in runs of at most
// 2 MiB (up to 512 runs), then asked at the middle and the last byte of the
// disk its header claims. A run must be 1 to 2 MiB long, and a data run
// must lie wholly inside the file: the reader preads it straight into the
// caller's buffer. fuzz_vm_image runs the same files through libqcow, which
// opens them first and is far slower.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/image/qcow_cluster_map.h"
#include "platform/platform_file.h"

using tessaly::image::QcowClusterMap;

namespace {

uint64_t BigEndian64(const uint8_t* b) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | b[i];
  return v;
}

int InputFile() {
  static const int fd = memfd_create("tessaly-fuzz-qcow", 0);
  if (fd < 0) __builtin_trap();
  return fd;
}

// The input file as the map reads it, opened once.
const tessaly::platform::FileHandle& InputHandle() {
  static const tessaly::platform::FileHandle handle =
      tessaly::platform::OpenReadOnly("/proc/self/fd/" + std::to_string(InputFile()));
  if (!handle.IsOpen()) __builtin_trap();
  return handle;
}

void CheckRun(const QcowClusterMap::Run& run, uint64_t maxLength, uint64_t fileSize) {
  if (run.length == 0 || run.length > maxLength) __builtin_trap();
  if (run.kind == QcowClusterMap::Kind::Data &&
      (run.fileOffset > fileSize || fileSize - run.fileOffset < run.length))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = InputFile();
  if (ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) __builtin_trap();
  QcowClusterMap map;
  if (!map.Load(InputHandle(), size)) return 0;
  // Load took the header, so the disk size field (bytes 24-31) is there.
  const uint64_t diskBytes = BigEndian64(data + 24);
  if (diskBytes == 0) return 0;
  constexpr uint64_t kPiece = 2u << 20;
  uint64_t at = 0;
  for (int runs = 0; runs < 512 && at < diskBytes; ++runs) {
    const uint64_t maxLength = std::min(kPiece, diskBytes - at);
    const QcowClusterMap::Run run = map.Find(at, maxLength);
    CheckRun(run, maxLength, size);
    at += run.length;
  }
  for (const uint64_t offset : {diskBytes / 2, diskBytes - 1}) {
    const uint64_t maxLength = std::min(kPiece, diskBytes - offset);
    CheckRun(map.Find(offset, maxLength), maxLength, size);
  }
  return 0;
}
